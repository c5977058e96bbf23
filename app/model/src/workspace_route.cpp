#include "morva/app/model/workspace_route.h"

namespace morva::app::model {

using json::Document;
using json::Obj;
using json::Out;
using json::Result;

namespace {

// The inner object of one route case.
template <class F>
auto nested(const Document& d, F read) -> std::invoke_result_t<F, const Obj&> {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  return read(o);
}

}  // namespace

Result<WorkspaceSourceID> readWorkspaceSourceID(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  WorkspaceSourceID v;
  SUPPORT_TRY_ASSIGN(v.kind, o.req("kind", json::read_enum<WorkspaceSourceID::Kind>));
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  if (v.id.empty()) return support::fail(json::Error("id: Workspace source id must not be empty"));
  return v;
}

void write(Out& out, const WorkspaceSourceID& v) {
  out.begin_object();
  out.key("kind");
  out.enumeration(v.kind);
  out.key("id");
  out.string(v.id);
  out.end_object();
}

bool operator==(const TaskWorkspaceRoute& a, const TaskWorkspaceRoute& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TaskWorkspaceRoute::Kind::smart: return a.smart == b.smart;
    case TaskWorkspaceRoute::Kind::list: return a.source == b.source && a.list_id == b.list_id;
    case TaskWorkspaceRoute::Kind::source: return a.source == b.source;
  }
  return false;
}

Result<TaskWorkspaceRoute> readTaskWorkspaceRoute(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  int known = 0;
  for (const char* key : {"smart", "list", "source"}) known += d.contains(key) ? 1 : 0;
  if (known != 1) return support::fail(json::Error("Invalid number of keys found, expected one."));
  if (d.contains("smart")) {
    return o.req("smart", [](const Document& inner) {
      return nested(inner, [](const Obj& n) -> Result<TaskWorkspaceRoute> {
        SUPPORT_TRY_ASSIGN(auto view, n.req("_0", json::read_enum<TaskWorkspaceSmartView>));
        return TaskWorkspaceRoute::smart_view(view);
      });
    });
  }
  if (d.contains("list")) {
    return o.req("list", [](const Document& inner) {
      return nested(inner, [](const Obj& n) -> Result<TaskWorkspaceRoute> {
        SUPPORT_TRY_ASSIGN(auto source, n.req("sourceID", readWorkspaceSourceID));
        SUPPORT_TRY_ASSIGN(auto list, n.str("listID"));
        return TaskWorkspaceRoute::list(std::move(source), std::move(list));
      });
    });
  }
  return o.req("source", [](const Document& inner) {
    return nested(inner, [](const Obj& n) -> Result<TaskWorkspaceRoute> {
      SUPPORT_TRY_ASSIGN(auto source, n.req("_0", readWorkspaceSourceID));
      return TaskWorkspaceRoute::whole_source(std::move(source));
    });
  });
}

void write(Out& out, const TaskWorkspaceRoute& v) {
  out.begin_object();
  switch (v.kind) {
    case TaskWorkspaceRoute::Kind::smart:
      out.key("smart");
      out.begin_object();
      out.key("_0");
      out.enumeration(v.smart);
      out.end_object();
      break;
    case TaskWorkspaceRoute::Kind::list:
      out.key("list");
      out.begin_object();
      out.key("sourceID");
      write(out, v.source);
      out.key("listID");
      out.string(v.list_id);
      out.end_object();
      break;
    case TaskWorkspaceRoute::Kind::source:
      out.key("source");
      out.begin_object();
      out.key("_0");
      write(out, v.source);
      out.end_object();
      break;
  }
  out.end_object();
}

}  // namespace morva::app::model
