#include "morva/app/model/records/database_setters.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "morva/app/model/types/task.h"
#include "support/uuid.h"

namespace morva::app::model {
namespace {

PropertyDef* find_property(DatabaseDef& db, std::string_view propertyId) {
  for (auto& p : db.properties) {
    if (p.id == propertyId) return &p;
  }
  return nullptr;
}

bool has_property(const DatabaseDef& db, std::string_view propertyId) {
  return std::any_of(db.properties.begin(), db.properties.end(),
                     [&](const PropertyDef& p) { return p.id == propertyId; });
}

bool is_choice(PropertyType t) {
  return t == PropertyType::select || t == PropertyType::multiSelect || t == PropertyType::status;
}

}  // namespace

DatabaseUpdateOutcome updateDatabaseDefinition(DatabaseDefsHost& host, std::string_view id,
                                               const DatabaseChange& change) {
  auto& defs = host.databaseDefs();
  size_t index = defs.size();
  for (size_t i = 0; i < defs.size(); ++i) {
    if (defs[i].id == id) {
      index = i;
      break;
    }
  }
  if (index == defs.size()) return DatabaseUpdateOutcome::notFound;

  host.willChangeDatabaseDefs();
  change(host.databaseDefs()[index]);
  host.commitDatabaseDefs();
  host.willChangeDatabaseDefs();
  host.databaseDefs()[index].updatedAt = host.nowMillis();
  host.commitDatabaseDefs();

  if (host.databaseDefs()[index].rowStorageMode == RowStorageMode::native) host.beginRowReload(id);
  return DatabaseUpdateOutcome::applied;
}

DatabaseUpdateOutcome setDatabaseIcon(DatabaseDefsHost& host, std::string_view id, std::optional<std::string> icon) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) { db.icon = std::move(icon); });
}

DatabaseUpdateOutcome setDatabaseSymbolIcon(DatabaseDefsHost& host, std::string_view id, std::string_view symbol) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) { db.icon = "lucide:" + std::string(symbol); });
}

DatabaseUpdateOutcome insertDatabaseProperty(DatabaseDefsHost& host, std::string_view id, PropertyDef property,
                                             int64_t index) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    if (has_property(db, property.id)) return;
    auto pos = static_cast<size_t>(std::max<int64_t>(index, 0));
    pos = std::min(pos, db.properties.size());
    db.properties.insert(db.properties.begin() + static_cast<std::ptrdiff_t>(pos), std::move(property));
  });
}

DatabaseUpdateOutcome appendDatabaseProperties(DatabaseDefsHost& host, std::string_view id,
                                               std::vector<PropertyDef> properties) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    for (auto& p : properties) {
      if (!has_property(db, p.id)) db.properties.push_back(std::move(p));
    }
  });
}

DatabaseUpdateOutcome renameProperty(DatabaseDefsHost& host, std::string_view id, std::string_view propertyId,
                                     std::string name) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    if (auto* p = find_property(db, propertyId)) p->name = std::move(name);
  });
}

DatabaseUpdateOutcome deleteProperty(DatabaseDefsHost& host, std::string_view id, std::string_view propertyId) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    std::erase_if(db.properties, [&](const PropertyDef& p) { return p.id == propertyId; });
  });
}

DatabaseUpdateOutcome setPropertyVisibility(DatabaseDefsHost& host, std::string_view id,
                                            std::string_view propertyId, std::optional<FieldVisibility> visibility) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    if (auto* p = find_property(db, propertyId)) p->visibility = visibility;
  });
}

DatabaseUpdateOutcome markPropertySqlIndexed(DatabaseDefsHost& host, std::string_view id,
                                             std::string_view propertyId) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    for (auto& p : db.properties) {
      if (p.id == propertyId && p.sqlName && !p.sqlName->empty()) {
        p.sqlIndexed = true;
        return;
      }
    }
  });
}

DatabaseUpdateOutcome setSourceColumnWidth(DatabaseDefsHost& host, std::string_view id, std::string propertyId,
                                           double width) {
  if (!std::isfinite(width)) return DatabaseUpdateOutcome::refused;
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    if (!db.sourceColWidths) db.sourceColWidths.emplace();
    (*db.sourceColWidths)[std::move(propertyId)] = width;
  });
}

DatabaseUpdateOutcome setPriorityLabel(DatabaseDefsHost& host, std::string_view id, std::string label) {
  std::string builtIn = priorityPropertyDef(host.localizer()).name;
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    if (label == builtIn) {
      db.priorityLabel.reset();
    } else {
      db.priorityLabel = std::move(label);
    }
  });
}

DatabaseUpdateOutcome editPropertyOptions(DatabaseDefsHost& host, std::string_view id,
                                          std::string_view propertyId,
                                          const std::function<void(std::vector<SelectOption>&)>& edit) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    if (auto* p = find_property(db, propertyId)) {
      std::vector<SelectOption> options = p->options.value_or(std::vector<SelectOption>{});
      edit(options);
      p->options = std::move(options);
    }
  });
}

DatabaseUpdateOutcome moveProperty(DatabaseDefsHost& host, std::string_view id, std::string_view movedId,
                                   std::string_view targetId) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    if (movedId == targetId) return;
    auto& props = db.properties;
    auto from = std::find_if(props.begin(), props.end(), [&](const PropertyDef& p) { return p.id == movedId; });
    auto to = std::find_if(props.begin(), props.end(), [&](const PropertyDef& p) { return p.id == targetId; });
    if (from == props.end() || to == props.end()) return;
    // Inserting at the target's old index lands right after the target when
    // the moved property stood before it (the removal shifted the target
    // forward), and right before it otherwise.
    auto to_index = to - props.begin();
    PropertyDef moved = std::move(*from);
    props.erase(from);
    props.insert(props.begin() + to_index, std::move(moved));
  });
}

DatabaseUpdateOutcome changeProperty(DatabaseDefsHost& host, std::string_view id, std::string_view propertyId,
                                     const std::function<void(PropertyDef&)>& change) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    if (auto* p = find_property(db, propertyId)) change(*p);
  });
}

DatabaseUpdateOutcome changePropertyType(DatabaseDefsHost& host, std::string_view id, std::string_view propertyId,
                                         PropertyType type) {
  const Localizer& l10n = host.localizer();
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    auto* p = find_property(db, propertyId);
    if (!p) return;
    if (!(is_choice(p->type) && is_choice(type))) p->options.reset();
    p->type = type;
    p->formula.reset();
    p->relation.reset();
    p->rollup.reset();
    if ((type == PropertyType::select || type == PropertyType::multiSelect) && !p->options) {
      p->options.emplace();
    } else if (type == PropertyType::status && (!p->options || p->options->empty())) {
      p->options = defaultStatusOptions(l10n);
    } else if (type == PropertyType::formula) {
      p->formula = "";
    }
  });
}

DatabaseUpdateOutcome setBodyTemplate(DatabaseDefsHost& host, std::string_view id,
                                      const std::vector<std::string>& paragraphs) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    std::vector<NoteBlock> blocks;
    for (const auto& text : paragraphs) blocks.push_back(NoteBlock{NoteBlock::Paragraph{text}});
    db.bodyTemplate = std::move(blocks);
  });
}

DatabaseUpdateOutcome addPresetProperties(DatabaseDefsHost& host, std::string_view id,
                                          const std::vector<PresetProperty>& specs) {
  return updateDatabaseDefinition(host, id, [&](DatabaseDef& db) {
    for (const auto& spec : specs) {
      PropertyDef p;
      p.id = support::Uuid::v4().to_string();
      p.name = spec.name;
      p.type = spec.type;
      p.options = spec.options;
      db.properties.push_back(std::move(p));
    }
  });
}

}  // namespace morva::app::model
