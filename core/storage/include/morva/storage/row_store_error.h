#pragma once
// A row store failure as the core's internal error.
#include <string_view>

#include "morva/error/error.h"

namespace morva::storage {

// `Crypto` "row store: " followed by the row store error's text form.
error::Error row_store_error(std::string_view row_store_error_text);

}  // namespace morva::storage
