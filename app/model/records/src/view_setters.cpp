#include "morva/app/model/records/view_setters.h"

#include <algorithm>
#include <cmath>

#include "support/uuid.h"

namespace morva::app::model {
namespace {

std::optional<std::string>& string_field(ViewConfig& c, ViewStringField f) {
  switch (f) {
    case ViewStringField::groupBy: return c.groupBy;
    case ViewStringField::dateProp: return c.dateProp;
    case ViewStringField::endProp: return c.endProp;
  }
  return c.groupBy;
}

std::optional<bool>& flag_field(ViewConfig& c, ViewFlagField f) {
  switch (f) {
    case ViewFlagField::showFooter: return c.showFooter;
    case ViewFlagField::showColumnLines: return c.showColumnLines;
    case ViewFlagField::showRowLines: return c.showRowLines;
  }
  return c.showFooter;
}

std::string new_id() { return support::Uuid::v4().to_string(); }

}  // namespace

ViewUpdateOutcome updateView(ViewDefsHost& host, std::string_view id, const ViewChange& change) {
  auto& views = host.viewDefs();
  size_t index = views.size();
  for (size_t i = 0; i < views.size(); ++i) {
    if (views[i].id == id) {
      index = i;
      break;
    }
  }
  if (index == views.size()) return ViewUpdateOutcome::notFound;
  host.willChangeViewDefs();
  change(host.viewDefs()[index]);
  host.didChangeViewDefs();
  host.willChangeViewDefs();
  host.viewDefs()[index].updatedAt = host.nowMillis();
  host.didChangeViewDefs();
  return ViewUpdateOutcome::applied;
}

ViewUpdateOutcome replaceView(ViewDefsHost& host, ViewDef view) {
  std::string id = view.id;
  return updateView(host, id, [&](ViewDef& v) { v = std::move(view); });
}

ViewUpdateOutcome renameView(ViewDefsHost& host, std::string_view id, std::string name) {
  return updateView(host, id, [&](ViewDef& v) { v.name = std::move(name); });
}

ViewUpdateOutcome setViewType(ViewDefsHost& host, std::string_view id, RecordViewType type,
                              const DatabaseDef* database) {
  return updateView(host, id, [&](ViewDef& v) {
    v.type = type;
    auto date_id = [&](size_t i) -> std::optional<std::string> {
      if (!database) return std::nullopt;
      auto dates = database->dateProperties();
      if (i < dates.size()) return dates[i]->id;
      return std::nullopt;
    };
    switch (type) {
      case RecordViewType::kanban: {
        std::optional<std::string> group;
        if (database) {
          if (const auto* s = database->statusProperty()) {
            group = s->id;
          } else {
            for (const auto& p : database->properties) {
              if (p.type == PropertyType::select) {
                group = p.id;
                break;
              }
            }
          }
        }
        v.config.groupBy = group;
        break;
      }
      case RecordViewType::calendar: v.config.dateProp = date_id(0); break;
      case RecordViewType::timeline:
        v.config.dateProp = date_id(0);
        v.config.endProp = date_id(1);
        break;
      default: break;
    }
  });
}

ViewUpdateOutcome setViewConfigString(ViewDefsHost& host, std::string_view id, ViewStringField field,
                                      std::string_view text) {
  return updateView(host, id, [&](ViewDef& v) {
    auto& f = string_field(v.config, field);
    if (text.empty()) {
      f.reset();
    } else {
      f = std::string(text);
    }
  });
}

ViewUpdateOutcome setViewConfigFlag(ViewDefsHost& host, std::string_view id, ViewFlagField field, bool value) {
  return updateView(host, id, [&](ViewDef& v) { flag_field(v.config, field) = value; });
}

ViewUpdateOutcome setViewGroupBy(ViewDefsHost& host, std::string_view id, std::optional<std::string> value) {
  return updateView(host, id, [&](ViewDef& v) { v.config.groupBy = std::move(value); });
}

ViewUpdateOutcome setViewDateProperty(ViewDefsHost& host, std::string_view id, std::optional<std::string> value) {
  return updateView(host, id, [&](ViewDef& v) { v.config.dateProp = std::move(value); });
}

ViewUpdateOutcome setViewEndProperty(ViewDefsHost& host, std::string_view id, std::optional<std::string> value) {
  return updateView(host, id, [&](ViewDef& v) { v.config.endProp = std::move(value); });
}

ViewUpdateOutcome setViewColumnWidth(ViewDefsHost& host, std::string_view id, std::string propertyId, double width) {
  if (!std::isfinite(width)) return ViewUpdateOutcome::refused;
  return updateView(host, id, [&](ViewDef& v) {
    if (!v.config.colWidths) v.config.colWidths.emplace();
    (*v.config.colWidths)[std::move(propertyId)] = width;
  });
}

ViewUpdateOutcome updateViewSort(ViewDefsHost& host, std::string_view id, SortSpec sort) {
  return updateView(host, id, [&](ViewDef& v) {
    for (auto& s : v.config.sorts) {
      if (s.id == sort.id) {
        s = std::move(sort);
        return;
      }
    }
  });
}

ViewUpdateOutcome removeViewSort(ViewDefsHost& host, std::string_view id, std::string_view sortId) {
  return updateView(host, id,
                    [&](ViewDef& v) { std::erase_if(v.config.sorts, [&](const SortSpec& s) { return s.id == sortId; }); });
}

ViewUpdateOutcome setViewFilter(ViewDefsHost& host, std::string_view id, std::optional<FilterGroup> filter) {
  return updateView(host, id, [&](ViewDef& v) { v.config.filter = std::move(filter); });
}

ViewUpdateOutcome addViewFilterCondition(ViewDefsHost& host, std::string_view id, std::string propertyId) {
  return updateView(host, id, [&](ViewDef& v) {
    FilterGroup group = v.config.filter.value_or(FilterGroup{"", FilterLogic::and_, {}});
    group.children.push_back(FilterNode::cond({new_id(), std::move(propertyId), FilterOp::notEmpty, std::nullopt}));
    // A new row joins the group the user built: an "or" group stays "or".
    group.id = new_id();
    v.config.filter = std::move(group);
  });
}

ViewUpdateOutcome replaceViewFilterNode(ViewDefsHost& host, std::string_view id, int64_t index, FilterNode node) {
  return updateView(host, id, [&](ViewDef& v) {
    if (!v.config.filter || index < 0) return;
    auto& children = v.config.filter->children;
    if (static_cast<uint64_t>(index) >= children.size()) return;
    children[static_cast<size_t>(index)] = std::move(node);
  });
}

ViewUpdateOutcome setViewPropertyHidden(ViewDefsHost& host, std::string_view id, const std::string& propertyId,
                                        bool hidden, const std::vector<PropertyDef>& properties) {
  return updateView(host, id, [&](ViewDef& v) {
    std::vector<std::string> visible;
    if (v.config.visibleProps) {
      visible = *v.config.visibleProps;
    } else {
      for (const auto& p : properties) {
        if (p.id != "title") visible.push_back(p.id);
      }
    }
    if (hidden) {
      std::erase(visible, propertyId);
    } else if (std::find(visible.begin(), visible.end(), propertyId) == visible.end()) {
      visible.push_back(propertyId);
    }
    v.config.visibleProps = std::move(visible);
  });
}

ViewUpdateOutcome setViewFooterAggregate(ViewDefsHost& host, std::string_view id, std::string propertyId,
                                         std::string_view kind) {
  return updateView(host, id, [&](ViewDef& v) {
    auto map = v.config.footerAgg.value_or(std::map<std::string, AggKind>{});
    if (auto k = json::enum_from<AggKind>(kind)) {
      map[propertyId] = *k;
    } else {
      map.erase(propertyId);
    }
    if (map.empty()) {
      v.config.footerAgg.reset();
    } else {
      v.config.footerAgg = std::move(map);
    }
  });
}

ViewUpdateOutcome configureView(ViewDefsHost& host, std::string_view id,
                                const std::function<void(ViewConfig&)>& presetConfigure,
                                std::optional<ViewCalendarMode> calendarMode) {
  return updateView(host, id, [&](ViewDef& v) {
    if (presetConfigure) presetConfigure(v.config);
    if (calendarMode) v.config.calendarMode = calendarMode;
  });
}

ViewUpdateOutcome attachView(ViewDefsHost& host, std::string_view id, std::optional<std::string> pageId,
                             std::optional<std::string> blockId, std::optional<ViewCalendarMode> calendarMode) {
  return updateView(host, id, [&](ViewDef& v) {
    v.ownerPageId = std::move(pageId);
    v.ownerBlockId = std::move(blockId);
    if (calendarMode) v.config.calendarMode = calendarMode;
  });
}

ViewUpdateOutcome setViewParentNote(ViewDefsHost& host, std::string_view id, std::string pageId, bool scoped) {
  return updateView(host, id, [&](ViewDef& v) {
    if (scoped) {
      v.config.parentNoteId = std::move(pageId);
    } else {
      v.config.parentNoteId.reset();
    }
  });
}

}  // namespace morva::app::model
