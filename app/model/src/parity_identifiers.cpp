#include "morva/app/model/parity_identifiers.h"

#include <QList>
#include <QObject>

namespace morva::app::model {

namespace {

bool allowed(char32_t c) {
  if (c == U'-' || c == U'_' || c == U'.') return true;
  switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return true;
    default: return QChar::isLetterOrNumber(c);
  }
}

}  // namespace

QString parity_identifier_component(const QString& text) {
  QString out;
  out.reserve(text.size());
  // By scalar: a character outside the basic plane is one "_", not two.
  for (char32_t c : text.toUcs4()) {
    if (allowed(c)) {
      out.append(QString::fromUcs4(&c, 1));
    } else {
      out.append(u'_');
    }
  }
  return out;
}

QString parity_block_control_identifier(const QString& owner, const QString& control) {
  return QStringLiteral("morva.parity.block-control.") + parity_identifier_component(owner) + u'.' +
         parity_identifier_component(control);
}

QString parity_format_option_identifier(const QString& menu, const QString& option) {
  return QStringLiteral("morva.parity.format.") + parity_identifier_component(menu) + QStringLiteral(".option.") +
         parity_identifier_component(option);
}

QString parity_context_menu_identifier(const QString& scope, const QString& entry, uint64_t index) {
  return QStringLiteral("morva.parity.context-menu.") + parity_identifier_component(scope) + u'.' +
         parity_identifier_component(entry) + u'.' + QString::number(index);
}

void set_optional_identifier(QObject* object, const std::optional<QString>& identifier) {
  if (object && identifier) object->setObjectName(*identifier);
}

}  // namespace morva::app::model
