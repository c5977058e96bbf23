#include "morva/app/model/types/workspace.h"

namespace morva::app::model {
namespace {

std::string_view kind_text(WorkspaceSourceID::Kind k) {
  switch (k) {
    case WorkspaceSourceID::Kind::morvaNotebook: return "morva-notebook";
    case WorkspaceSourceID::Kind::eventKitCalendar: return "eventkit-calendar";
    case WorkspaceSourceID::Kind::eventKitReminderList: return "eventkit-reminders";
  }
  return "";
}

void append_prefixed(std::string& out, std::string_view part) {
  out += std::to_string(part.size());
  out += '#';
  out += part;
}

}  // namespace

std::string WorkspaceSourceID::storage_key() const {
  std::string out;
  append_prefixed(out, kind_text(kind));
  append_prefixed(out, id);
  return out;
}

std::string WorkspaceRecordID::storage_key() const {
  std::string out;
  append_prefixed(out, source.storage_key());
  append_prefixed(out, item_id);
  return out;
}

WorkspaceRecordID TaskRecord::recordID() const {
  if (const auto* m = asMorva()) return {m->sourceID, m->task.id};
  return std::get<ExternalTaskSnapshot>(value).id;
}

const WorkspaceSourceID& TaskRecord::sourceID() const {
  if (const auto* m = asMorva()) return m->sourceID;
  return std::get<ExternalTaskSnapshot>(value).id.source;
}

}  // namespace morva::app::model
