#pragma once
// Access to the unlocked vault key, the settings table and page bodies. A
// page body is a JSON document stored in pages.doc_enc, sealed under the
// page's content key with the associated data "pages:" and the page id;
// this layer neither inspects nor validates it.
//
// Lock order: key-scope resolution, then the vault-key slot (held only to
// copy the key), then the main-store lock, which each operation holds from
// its first statement to its last.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"
#include "morva/storage/app_state.h"
#include "morva/storage/settings.h"
#include "support/json/document_fwd.h"

namespace morva::commands {

using error::Result;
template <class T>
using Task = boost::asio::awaitable<Result<T>>;

// The notebook that owns a body's key, or nothing for a vault-scope page.
using KeyScope = std::optional<std::string>;


// The settings table, on a connection whose lock the caller holds.
using storage::get_setting;
using storage::set_setting;

// The stored body of a live page; nothing when the row is missing, deleted
// or has no body. The key scope comes from storage::resolve_body_notebook_scope
// (the row store's catalogues, else the structure documents).
Task<std::optional<support::json::Document>> get_page_doc(storage::AppState& state, std::string page_id);
Task<void> save_page_doc(storage::AppState& state, std::string page_id, support::json::Document body);

// The same for callers that already know the scope. A write to an id with
// no row creates a blank top-level page (sort key "a0"); a write to a
// deleted row replaces its body and leaves it deleted.
Task<std::optional<support::json::Document>> read_page_doc(storage::AppState& state, std::string page_id,
                                                  KeyScope scope);
Task<void> write_page_doc(storage::AppState& state, std::string page_id, support::json::Document body,
                          KeyScope scope);

// The compact JSON of a blank page meta record (title "", values {}, every
// other member null).
std::string blank_page_meta_json();

}  // namespace morva::commands
