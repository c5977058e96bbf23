#include "morva/app/model/types/row_store_names.h"

#include "support/sql_name.h"

namespace morva::app::model {

std::string rowStoreName(std::string_view prefix, std::string_view fallback, std::string_view name,
                         std::string_view id) {
  return support::derive_sql_name(std::string(prefix) + "_", name, id, fallback);
}

}  // namespace morva::app::model
