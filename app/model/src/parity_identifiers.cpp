#include "morva/app/model/parity_identifiers.h"

#include <QObject>

namespace morva::app::model {

void set_optional_identifier(QObject* object, const std::optional<QString>& identifier) {
  if (object && identifier) object->setObjectName(*identifier);
}

}  // namespace morva::app::model
