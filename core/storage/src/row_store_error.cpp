#include "morva/storage/row_store_error.h"

#include <string>

namespace morva::storage {

error::Error row_store_error(std::string_view text) {
  return error::Error::crypto("row store: " + std::string(text));
}

}  // namespace morva::storage
