#pragma once
// Object names of controls ("morva.parity." ...); the names themselves are
// built by morva/app/model/identifiers/parity_identifiers.h.
#include <QString>

#include <optional>

class QObject;

namespace morva::app::model {

// Names the object only when an identifier is given; without one, a name
// set before (by the object's own code) stays.
void set_optional_identifier(QObject* object, const std::optional<QString>& identifier);

}  // namespace morva::app::model
