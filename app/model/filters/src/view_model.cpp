#include "morva/app/model/filters/view_model.h"

namespace morva::app::model {

using json::Document;
using json::Error;
using json::Obj;
using json::Out;
using json::Result;

FilterNode FilterNode::group(FilterGroup g) {
  return FilterNode{std::make_shared<const FilterGroup>(std::move(g))};
}

const FilterGroup* FilterNode::asGroup() const {
  const auto* g = std::get_if<std::shared_ptr<const FilterGroup>>(&value);
  return g ? g->get() : nullptr;
}

const std::string& FilterNode::id() const {
  if (const auto* c = asCondition()) return c->id;
  return asGroup()->id;
}

bool operator==(const FilterNode& a, const FilterNode& b) {
  if (a.value.index() != b.value.index()) return false;
  if (const auto* c = a.asCondition()) return *c == *b.asCondition();
  return *a.asGroup() == *b.asGroup();
}

RecordSource RecordSource::fromDatabaseId(const std::string& databaseId) {
  if (databaseId == kNotesDatabaseId) return RecordSource{Notes{}};
  return RecordSource{Database{databaseId}};
}

std::string displayName(RecordViewType type, const Localizer& l10n) {
  return l10n.string("model.viewType." + std::string(json::name_of(type)));
}

std::string displayName(FilterOp op, const Localizer& l10n) {
  if (op == FilterOp::gte) return "\u2265";
  if (op == FilterOp::lte) return "\u2264";
  return l10n.string("model.filterOp." + std::string(json::name_of(op)));
}

std::string displayName(AggKind kind, const Localizer& l10n) {
  return l10n.string("model.agg." + std::string(json::name_of(kind)));
}

std::string displayName(ChartKind kind, const Localizer& l10n) {
  return l10n.string("model.chart." + std::string(json::name_of(kind)));
}

std::vector<AggKind> availableAggregates(PropertyType type) {
  std::vector<AggKind> out{AggKind::count, AggKind::countNonEmpty, AggKind::countEmpty};
  switch (type) {
    case PropertyType::number:
    case PropertyType::rating:
    case PropertyType::percent:
      out.insert(out.end(), {AggKind::sum, AggKind::avg, AggKind::median, AggKind::min, AggKind::max, AggKind::range});
      break;
    case PropertyType::date:
    case PropertyType::createdAt:
    case PropertyType::updatedAt:
      out.insert(out.end(), {AggKind::earliest, AggKind::latest});
      break;
    case PropertyType::checkbox: out.push_back(AggKind::checkedPercent); break;
    default: break;
  }
  return out;
}

// ---- Filter tree.

Result<FilterValue> readFilterValue(const Document& d) {
  if (d.is_object()) {
    auto rel = d.find("rel");
    if (rel != d.end() && rel->is_string() && rel->get_ref<const std::string&>() == "today") {
      auto off = d.find("offset");
      if (off == d.end()) return support::fail(support::json::missing_field("offset"));
      auto n = json::read_i64(*off);
      if (!n) return support::propagate(std::move(n));
      return FilterValue{RelativeDate{*n}};
    }
  }
  auto v = readPropValue(d);
  if (!v) return support::propagate(std::move(v));
  return FilterValue{std::move(*v)};
}

Result<FilterCondition> readFilterCondition(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  FilterCondition v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.propId, o.str("propId"));
  SUPPORT_TRY_ASSIGN(v.op, o.req("op", json::read_enum<FilterOp>));
  SUPPORT_TRY_ASSIGN(v.value, o.opt("value", readFilterValue));
  return v;
}

namespace {

Error too_deep() { return Error(std::string(support::json::syntax::kRecursionLimit)); }

Result<FilterGroup> read_group(const Document& d, int depth);

Result<FilterNode> read_node(const Document& d, int depth) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  SUPPORT_TRY_ASSIGN(std::string kind, o.str("kind"));
  if (kind == "cond") {
    SUPPORT_TRY_ASSIGN(auto c, o.req("cond", readFilterCondition));
    return FilterNode::cond(std::move(c));
  }
  SUPPORT_TRY_ASSIGN(auto g, o.req("group", [depth](const Document& x) { return read_group(x, depth + 1); }));
  return FilterNode::group(std::move(g));
}

Result<FilterGroup> read_group(const Document& d, int depth) {
  if (depth > kMaxFilterDepth) return support::fail(too_deep());
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  FilterGroup v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.op, o.req("op", json::read_enum<FilterLogic>));
  SUPPORT_TRY_ASSIGN(v.children, o.req("children", [depth](const Document& a) {
    return json::read_array(a, [depth](const Document& n) { return read_node(n, depth); });
  }));
  return v;
}

void write_group(Out& out, const FilterGroup& v, int depth);

void write_node(Out& out, const FilterNode& v, int depth) {
  out.begin_object();
  out.key("kind");
  if (const auto* c = v.asCondition()) {
    out.string("cond");
    out.key("cond");
    write(out, *c);
  } else {
    out.string("group");
    out.key("group");
    write_group(out, *v.asGroup(), depth + 1);
  }
  out.end_object();
}

void write_group(Out& out, const FilterGroup& v, int depth) {
  if (depth > kMaxFilterDepth) {
    out.fail(too_deep());
    out.begin_object();
    out.end_object();
    return;
  }
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("op");
  out.enumeration(v.op);
  out.key("children");
  out.begin_array();
  for (const auto& c : v.children) write_node(out, c, depth);
  out.end_array();
  out.end_object();
}

}  // namespace

Result<FilterGroup> readFilterGroup(const Document& d) { return read_group(d, 0); }
Result<FilterNode> readFilterNode(const Document& d) { return read_node(d, 0); }

void write(Out& out, const FilterGroup& v) { write_group(out, v, 0); }
void write(Out& out, const FilterNode& v) { write_node(out, v, 0); }

void write(Out& out, const FilterValue& v) {
  if (const auto* p = std::get_if<PropValue>(&v)) {
    write(out, *p);
    return;
  }
  out.begin_object();
  out.key("rel");
  out.string("today");
  out.key("offset");
  out.integer(std::get<RelativeDate>(v).offset);
  out.end_object();
}

void write(Out& out, const FilterCondition& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("propId");
  out.string(v.propId);
  out.key("op");
  out.enumeration(v.op);
  if (v.value) {
    out.key("value");
    write(out, *v.value);
  }
  out.end_object();
}

Result<SortSpec> readSortSpec(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  SortSpec v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.propId, o.str("propId"));
  SUPPORT_TRY_ASSIGN(v.dir, o.req("dir", json::read_enum<SortDirection>));
  return v;
}

void write(Out& out, const SortSpec& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("propId");
  out.string(v.propId);
  out.key("dir");
  out.enumeration(v.dir);
  out.end_object();
}

// ---- View configuration.

namespace {

// A reader of a map value for Obj::opt: each value through `read_one`.
template <class F>
auto read_map(F read_one) {
  return [read_one](const Document& d) { return json::read_map(d, read_one); };
}

template <class T, class F>
void write_map(Out& out, std::string_view key, const std::optional<std::map<std::string, T>>& m, F write_one) {
  if (!m) return;
  out.key(key);
  out.begin_object();
  for (const auto& [k, v] : *m) {
    out.key(k);
    write_one(v);
  }
  out.end_object();
}

void opt_strings(Out& out, std::string_view key, const std::optional<std::vector<std::string>>& v) {
  if (v) {
    out.key(key);
    out.strings(*v);
  }
}

void opt_i64(Out& out, std::string_view key, const std::optional<int64_t>& v) {
  if (v) {
    out.key(key);
    out.integer(*v);
  }
}

}  // namespace

Result<ViewConfig> readViewConfig(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  ViewConfig v;
  SUPPORT_TRY_ASSIGN(v.filter, o.opt("filter", readFilterGroup));
  SUPPORT_TRY_ASSIGN(v.sorts, o.req("sorts", [](const Document& a) { return json::read_array(a, readSortSpec); }));
  SUPPORT_TRY_ASSIGN(v.groupBy, o.opt_str("groupBy"));
  SUPPORT_TRY_ASSIGN(v.dateProp, o.opt_str("dateProp"));
  SUPPORT_TRY_ASSIGN(v.endProp, o.opt_str("endProp"));
  SUPPORT_TRY_ASSIGN(v.visibleProps, o.opt("visibleProps", json::read_strings));
  SUPPORT_TRY_ASSIGN(v.colWidths, o.opt("colWidths", read_map(json::read_number)));
  SUPPORT_TRY_ASSIGN(v.colOrder, o.opt("colOrder", json::read_strings));
  SUPPORT_TRY_ASSIGN(v.hideDone, o.opt_bool("hideDone"));
  SUPPORT_TRY_ASSIGN(v.cardSize, o.opt("cardSize", json::read_enum<DatabaseCardSize>));
  SUPPORT_TRY_ASSIGN(v.sourceDatabaseIds, o.opt("sourceDatabaseIds", json::read_strings));
  SUPPORT_TRY_ASSIGN(v.includePages, o.opt_bool("includePages"));
  SUPPORT_TRY_ASSIGN(v.parentNoteId, o.opt_str("parentNoteId"));
  SUPPORT_TRY_ASSIGN(v.newItemTarget, o.opt_str("newItemTarget"));
  SUPPORT_TRY_ASSIGN(v.showFooter, o.opt_bool("showFooter"));
  SUPPORT_TRY_ASSIGN(v.showColumnLines, o.opt_bool("showColumnLines"));
  SUPPORT_TRY_ASSIGN(v.showRowLines, o.opt_bool("showRowLines"));
  SUPPORT_TRY_ASSIGN(v.footerAgg, o.opt("footerAgg", read_map(json::read_enum<AggKind>)));
  SUPPORT_TRY_ASSIGN(v.footerFormula, o.opt("footerFormula", read_map(json::read_string)));
  SUPPORT_TRY_ASSIGN(v.calendarMode, o.opt("calendarMode", json::read_enum<ViewCalendarMode>));
  SUPPORT_TRY_ASSIGN(v.showExternalEvents, o.opt_bool("showExternalEvents"));
  SUPPORT_TRY_ASSIGN(v.taskGroupMode, o.opt("taskGroupMode", json::read_enum<TaskGroupMode>));
  SUPPORT_TRY_ASSIGN(v.showQuickAdd, o.opt_bool("showQuickAdd"));
  SUPPORT_TRY_ASSIGN(v.fullWidth, o.opt_bool("fullWidth"));
  SUPPORT_TRY_ASSIGN(v.rowLimit, o.opt("rowLimit", json::read_i64));
  SUPPORT_TRY_ASSIGN(v.pageSize, o.opt("pageSize", json::read_i64));
  return v;
}

void write(Out& out, const ViewConfig& v) {
  out.begin_object();
  if (v.filter) {
    out.key("filter");
    write(out, *v.filter);
  }
  out.key("sorts");
  writeList(out, v.sorts);
  out.opt_string("groupBy", v.groupBy);
  out.opt_string("dateProp", v.dateProp);
  out.opt_string("endProp", v.endProp);
  opt_strings(out, "visibleProps", v.visibleProps);
  write_map(out, "colWidths", v.colWidths, [&](double w) { out.number(w); });
  opt_strings(out, "colOrder", v.colOrder);
  out.opt_bool("hideDone", v.hideDone);
  out.opt_enum("cardSize", v.cardSize);
  opt_strings(out, "sourceDatabaseIds", v.sourceDatabaseIds);
  out.opt_bool("includePages", v.includePages);
  out.opt_string("parentNoteId", v.parentNoteId);
  out.opt_string("newItemTarget", v.newItemTarget);
  out.opt_bool("showFooter", v.showFooter);
  out.opt_bool("showColumnLines", v.showColumnLines);
  out.opt_bool("showRowLines", v.showRowLines);
  write_map(out, "footerAgg", v.footerAgg, [&](AggKind k) { out.enumeration(k); });
  write_map(out, "footerFormula", v.footerFormula, [&](const std::string& f) { out.string(f); });
  out.opt_enum("calendarMode", v.calendarMode);
  out.opt_bool("showExternalEvents", v.showExternalEvents);
  out.opt_enum("taskGroupMode", v.taskGroupMode);
  out.opt_bool("showQuickAdd", v.showQuickAdd);
  out.opt_bool("fullWidth", v.fullWidth);
  opt_i64(out, "rowLimit", v.rowLimit);
  opt_i64(out, "pageSize", v.pageSize);
  out.end_object();
}

// ---- Record source and view.

Result<RecordSource> readRecordSource(const Document& d) {
  if (d.is_string()) return RecordSource::fromDatabaseId(d.get<std::string>());
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  SUPPORT_TRY_ASSIGN(auto kind, o.req("kind", json::read_enum<RecordSourceKind>));
  switch (kind) {
    case RecordSourceKind::database: {
      SUPPORT_TRY_ASSIGN(std::string id, o.str("id"));
      return RecordSource{RecordSource::Database{std::move(id)}};
    }
    case RecordSourceKind::taskList: {
      SUPPORT_TRY_ASSIGN(std::string id, o.str("id"));
      return RecordSource{RecordSource::TaskList{std::move(id)}};
    }
    case RecordSourceKind::notes: {
      RecordSource::Notes n;
      SUPPORT_TRY_ASSIGN(n.notebookId, o.str("notebookId"));
      SUPPORT_TRY_ASSIGN(n.parentPageId, o.opt_str("parentPageId"));
      return RecordSource{std::move(n)};
    }
    case RecordSourceKind::tasks: {
      RecordSource::Tasks t;
      SUPPORT_TRY_ASSIGN(t.notebookId, o.str("notebookId"));
      SUPPORT_TRY_ASSIGN(t.listIds, o.opt("listIds", json::read_strings));
      return RecordSource{std::move(t)};
    }
  }
  return support::fail(Error("unknown record source"));
}

void write(Out& out, const RecordSource& v) {
  out.begin_object();
  out.key("kind");
  out.enumeration(v.kind());
  if (const auto* s = std::get_if<RecordSource::Database>(&v.value)) {
    out.key("id");
    out.string(s->id);
  } else if (const auto* s = std::get_if<RecordSource::Notes>(&v.value)) {
    out.key("notebookId");
    out.string(s->notebookId);
    out.opt_string("parentPageId", s->parentPageId);
  } else if (const auto* s = std::get_if<RecordSource::TaskList>(&v.value)) {
    out.key("id");
    out.string(s->id);
  } else if (const auto* s = std::get_if<RecordSource::Tasks>(&v.value)) {
    out.key("notebookId");
    out.string(s->notebookId);
    opt_strings(out, "listIds", s->listIds);
  }
  out.end_object();
}

Result<ViewDef> readViewDef(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  ViewDef v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(auto db, o.opt_str("databaseId"));
  v.databaseId = db.value_or("");
  SUPPORT_TRY_ASSIGN(auto source, o.opt("source", readRecordSource));
  v.source = source ? std::move(*source) : RecordSource::fromDatabaseId(v.databaseId);
  SUPPORT_TRY_ASSIGN(v.ownerPageId, o.opt_str("ownerPageId"));
  SUPPORT_TRY_ASSIGN(v.ownerBlockId, o.opt_str("ownerBlockId"));
  SUPPORT_TRY_ASSIGN(v.name, o.str("name"));
  SUPPORT_TRY_ASSIGN(v.type, o.req("type", json::read_enum<RecordViewType>));
  SUPPORT_TRY_ASSIGN(v.config, o.req("config", readViewConfig));
  SUPPORT_TRY_ASSIGN(v.createdAt, o.num("createdAt"));
  SUPPORT_TRY_ASSIGN(v.updatedAt, o.num("updatedAt"));
  return v;
}

void write(Out& out, const ViewDef& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("source");
  write(out, v.source);
  out.key("databaseId");
  out.string(v.databaseId);
  out.opt_string("ownerPageId", v.ownerPageId);
  out.opt_string("ownerBlockId", v.ownerBlockId);
  out.key("name");
  out.string(v.name);
  out.key("type");
  out.enumeration(v.type);
  out.key("config");
  write(out, v.config);
  out.key("createdAt");
  out.number(v.createdAt);
  out.key("updatedAt");
  out.number(v.updatedAt);
  out.end_object();
}

// ---- Chart settings: each key falls back to its default on its own.

Result<ChartConfig> readChartConfig(const Document& d) {
  if (!d.is_object()) return support::fail(json::type_error(d, "a map"));
  ChartConfig v;
  auto lenient = [&](std::string_view key, auto reader) {
    using R = std::invoke_result_t<decltype(reader), const Document&>;
    auto it = d.find(key);
    if (it == d.end() || it->is_null()) return std::optional<typename R::value_type>();
    auto r = reader(*it);
    return r ? std::optional<typename R::value_type>(std::move(*r)) : std::nullopt;
  };
  v.kind = lenient("kind", json::read_enum<ChartKind>).value_or(ChartKind::bar);
  v.xProp = lenient("xProp", json::read_string);
  v.dateBucket = lenient("dateBucket", json::read_enum<ChartDateBucket>);
  v.agg = lenient("agg", json::read_enum<AggKind>).value_or(AggKind::count);
  v.valueProp = lenient("valueProp", json::read_string);
  v.seriesProp = lenient("seriesProp", json::read_string);
  v.sortMode = lenient("sortMode", json::read_enum<ChartSortMode>);
  v.limit = lenient("limit", json::read_i64);
  v.showLegend = lenient("showLegend", json::read_bool);
  v.showValues = lenient("showValues", json::read_bool);
  v.showEmptyGroups = lenient("showEmptyGroups", json::read_bool);
  v.height = lenient("height", json::read_number);
  return v;
}

void write(Out& out, const ChartConfig& v) {
  out.begin_object();
  out.key("kind");
  out.enumeration(v.kind);
  out.opt_string("xProp", v.xProp);
  out.opt_enum("dateBucket", v.dateBucket);
  out.key("agg");
  out.enumeration(v.agg);
  out.opt_string("valueProp", v.valueProp);
  out.opt_string("seriesProp", v.seriesProp);
  out.opt_enum("sortMode", v.sortMode);
  opt_i64(out, "limit", v.limit);
  out.opt_bool("showLegend", v.showLegend);
  out.opt_bool("showValues", v.showValues);
  out.opt_bool("showEmptyGroups", v.showEmptyGroups);
  if (v.height) {
    out.key("height");
    out.number(*v.height);
  }
  out.end_object();
}

}  // namespace morva::app::model
