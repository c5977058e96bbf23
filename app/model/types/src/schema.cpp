#include "morva/app/model/types/schema.h"

namespace morva::app::model {

using json::Document;
using json::Obj;
using json::Out;
using json::Result;

std::string localizedName(OptionColor color, const Localizer& l10n) {
  return l10n.string("model.color." + std::string(json::name_of(color)));
}

std::string displayName(PropertyType type, const Localizer& l10n) {
  if (type == PropertyType::driveFile) return "Google Drive";
  if (type == PropertyType::dropboxFile) return "Dropbox";
  return l10n.string("model.propType." + std::string(json::name_of(type)));
}

std::string_view symbolName(PropertyType type) {
  static constexpr std::array<std::string_view, 20> kSymbols{
      "textformat", "number", "circle.lefthalf.filled", "tag", "circle.lefthalf.filled", "calendar",
      "checkmark.square", "link", "function", "envelope", "phone", "star", "percent", "clock",
      "clock.arrow.circlepath", "arrow.triangle.branch", "externaldrive", "shippingbox", "person", "sum"};
  return kSymbols[static_cast<size_t>(type)];
}

Result<SelectOption> readSelectOption(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  SelectOption v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.name, o.str("name"));
  SUPPORT_TRY_ASSIGN(v.color, o.req("color", json::read_enum<OptionColor>));
  SUPPORT_TRY_ASSIGN(v.kind, o.opt("kind", json::read_enum<StatusKind>));
  return v;
}

void write(Out& out, const SelectOption& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("name");
  out.string(v.name);
  out.key("color");
  out.enumeration(v.color);
  out.opt_enum("kind", v.kind);
  out.end_object();
}

Result<RelationTarget> readRelationTarget(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  // The older form names only the database.
  if (const Document* db = o.get("databaseId"); db && db->is_string()) {
    return RelationTarget{RelationTargetKind::database, db->get<std::string>()};
  }
  RelationTarget v;
  SUPPORT_TRY_ASSIGN(v.kind, o.req("kind", json::read_enum<RelationTargetKind>));
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  return v;
}

void write(Out& out, const RelationTarget& v) {
  out.begin_object();
  out.key("kind");
  out.enumeration(v.kind);
  out.key("id");
  out.string(v.id);
  out.end_object();
}

namespace {

Result<InverseDef> readInverse(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  InverseDef v;
  SUPPORT_TRY_ASSIGN(v.name, o.opt_str("name"));
  SUPPORT_TRY_ASSIGN(v.visible, o.boolean("visible"));
  return v;
}

}  // namespace

Result<RelationDef> readRelationDef(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  RelationDef v;
  if (o.get("target")) {
    SUPPORT_TRY_ASSIGN(v.target, o.req("target", readRelationTarget));
  } else {
    SUPPORT_TRY_ASSIGN(std::string db, o.str("databaseId"));
    v.target = {RelationTargetKind::database, std::move(db)};
  }
  SUPPORT_TRY_ASSIGN(v.limit, o.opt("limit", json::read_enum<RelationLimit>));
  SUPPORT_TRY_ASSIGN(v.inverse, o.opt("inverse", readInverse));
  return v;
}

void write(Out& out, const RelationDef& v) {
  out.begin_object();
  out.key("target");
  write(out, v.target);
  if (v.target.kind == RelationTargetKind::database) {
    out.key("databaseId");
    out.string(v.target.id);
  }
  out.opt_enum("limit", v.limit);
  if (v.inverse) {
    out.key("inverse");
    out.begin_object();
    out.opt_string("name", v.inverse->name);
    out.key("visible");
    out.boolean(v.inverse->visible);
    out.end_object();
  }
  out.end_object();
}

Result<RollupDef> readRollupDef(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  RollupDef v;
  SUPPORT_TRY_ASSIGN(v.relationPropId, o.str("relationPropId"));
  SUPPORT_TRY_ASSIGN(v.targetPropId, o.str("targetPropId"));
  SUPPORT_TRY_ASSIGN(v.agg, o.opt("agg", json::read_enum<AggKind>));
  return v;
}

void write(Out& out, const RollupDef& v) {
  out.begin_object();
  out.key("relationPropId");
  out.string(v.relationPropId);
  out.key("targetPropId");
  out.string(v.targetPropId);
  out.opt_enum("agg", v.agg);
  out.end_object();
}

Result<PropertyDef> readPropertyDef(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  PropertyDef v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.name, o.str("name"));
  SUPPORT_TRY_ASSIGN(v.type, o.req("type", json::read_enum<PropertyType>));
  SUPPORT_TRY_ASSIGN(v.icon, o.opt_str("icon"));
  SUPPORT_TRY_ASSIGN(v.color, o.opt("color", json::read_enum<OptionColor>));
  SUPPORT_TRY_ASSIGN(v.options, o.opt("options", [](const Document& a) { return json::read_array(a, readSelectOption); }));
  SUPPORT_TRY_ASSIGN(v.formula, o.opt_str("formula"));
  SUPPORT_TRY_ASSIGN(v.relation, o.opt("relation", readRelationDef));
  SUPPORT_TRY_ASSIGN(v.rollup, o.opt("rollup", readRollupDef));
  SUPPORT_TRY_ASSIGN(v.visibility, o.opt("visibility", json::read_enum<FieldVisibility>));
  SUPPORT_TRY_ASSIGN(v.sqlName, o.opt_str("sqlName"));
  SUPPORT_TRY_ASSIGN(v.sqlIndexed, o.opt_bool("sqlIndexed"));
  return v;
}

void write(Out& out, const PropertyDef& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("name");
  out.string(v.name);
  out.key("type");
  out.enumeration(v.type);
  out.opt_string("icon", v.icon);
  out.opt_enum("color", v.color);
  if (v.options) {
    out.key("options");
    writeList(out, *v.options);
  }
  out.opt_string("formula", v.formula);
  if (v.relation) {
    out.key("relation");
    write(out, *v.relation);
  }
  if (v.rollup) {
    out.key("rollup");
    write(out, *v.rollup);
  }
  out.opt_enum("visibility", v.visibility);
  out.opt_string("sqlName", v.sqlName);
  out.opt_bool("sqlIndexed", v.sqlIndexed);
  out.end_object();
}

}  // namespace morva::app::model
