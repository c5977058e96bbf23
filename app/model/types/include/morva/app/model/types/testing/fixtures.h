#pragma once
// Small record builders shared by the tests of the app model.
#include <string>

#include "morva/app/model/types/schema.h"

namespace morva::app::model::testing {

inline PropertyDef property(std::string id, std::string name, PropertyType type = PropertyType::text) {
  PropertyDef p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.type = type;
  return p;
}

}  // namespace morva::app::model::testing
