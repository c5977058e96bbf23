#pragma once
// Stable object names ("morva.parity." ...) of controls, built from free
// text (titles, localisation keys, block ids). Pure functions.
#include <QString>

#include <cstdint>
#include <optional>

class QObject;

namespace morva::app::model {

// Every Unicode scalar that is not a letter, mark or number and not "-",
// "_" or "." becomes one "_"; the result has as many scalars as the input.
QString parity_identifier_component(const QString& text);
QString parity_block_control_identifier(const QString& owner, const QString& control);
QString parity_format_option_identifier(const QString& menu, const QString& option);
QString parity_context_menu_identifier(const QString& scope, const QString& entry, uint64_t index);

// Names the object only when an identifier is given; without one, a name
// set before (by the object's own code) stays.
void set_optional_identifier(QObject* object, const std::optional<QString>& identifier);

}  // namespace morva::app::model
