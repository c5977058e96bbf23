#pragma once
// This vault's memberships in shared notebooks and shared notes. A notebook
// counts as shared exactly when it has a row. The caller holds the main
// store connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "morva/error/error.h"
#include "morva/storage/sqlite.h"
#include "support/clock.h"

namespace morva::storage {

using error::Result;

// A new row joins now with epoch 0; an existing row changes only its role.
Result<void> upsert_shared_notebook(sqlite::Connection& conn, std::string_view notebook_id,
                                    std::string_view role,
                                    const support::Clock& clock = support::SystemClock::instance());
// A new row joins now; an existing row changes only its role.
Result<void> upsert_shared_note(sqlite::Connection& conn, std::string_view page_id,
                                std::string_view role,
                                const support::Clock& clock = support::SystemClock::instance());
Result<bool> is_shared_notebook(sqlite::Connection& conn, std::string_view notebook_id);
// Nothing without a row or for a NULL role.
Result<std::optional<std::string>> shared_notebook_role(sqlite::Connection& conn,
                                                        std::string_view notebook_id);
// Nothing without a row or for a NULL role.
Result<std::optional<std::string>> shared_note_role(sqlite::Connection& conn, std::string_view page_id);
// Nothing without a row or for a NULL epoch.
Result<std::optional<int64_t>> shared_notebook_epoch(sqlite::Connection& conn,
                                                     std::string_view notebook_id);
// A notebook without a row stays without one.
Result<void> set_shared_notebook_epoch(sqlite::Connection& conn, std::string_view notebook_id,
                                       int64_t epoch);

}  // namespace morva::storage
