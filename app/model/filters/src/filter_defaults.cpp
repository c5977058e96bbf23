#include "morva/app/model/filters/filter_defaults.h"

#include <array>
#include <unordered_map>

namespace morva::app::model {
namespace {

bool excluded(std::string_view id) {
  static constexpr std::array<std::string_view, 7> kExcluded{"title", "done", "createdAt", "updatedAt",
                                                             "date",  "flagged", "priority"};
  for (auto e : kExcluded) {
    if (e == id) return true;
  }
  return false;
}

void visit(const FilterNode& node, std::map<std::string, PropValue>& into, int depth) {
  if (const auto* g = node.asGroup()) {
    if (g->op != FilterLogic::and_ || depth > kMaxFilterDepth) return;
    for (const auto& child : g->children) visit(child, into, depth + 1);
    return;
  }
  const FilterCondition& c = *node.asCondition();
  if (c.op != FilterOp::eq || excluded(c.propId) || !c.value) return;
  const auto* v = std::get_if<PropValue>(&*c.value);
  if (!v) return;
  if (const auto* s = v->asString(); s && s->empty()) return;
  if (const auto* l = v->asList(); l && l->empty()) return;
  into.insert_or_assign(c.propId, *v);
}

}  // namespace

void filterDefaultValues(const FilterNode& node, std::map<std::string, PropValue>& into) { visit(node, into, 0); }

std::vector<OptionColumn> optionColumns(const std::vector<PreviewPage>& rows, const PropertyDef& property) {
  std::vector<OptionColumn> columns;
  std::unordered_map<std::string, size_t> by_id;
  for (const auto& o : property.options.value_or(std::vector<SelectOption>{})) {
    by_id.insert_or_assign(o.id, columns.size());
    columns.push_back({o, {}});
  }
  OptionColumn rest;
  for (const auto& row : rows) {
    auto it = row.values.find(property.id);
    const std::string* text = it == row.values.end() ? nullptr : it->second.asString();
    auto col = text ? by_id.find(*text) : by_id.end();
    if (col != by_id.end()) {
      columns[col->second].rows.push_back(&row);
    } else {
      rest.rows.push_back(&row);
    }
  }
  columns.push_back(std::move(rest));
  return columns;
}

}  // namespace morva::app::model
