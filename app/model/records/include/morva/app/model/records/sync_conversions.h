#pragma once
// Pure conversions of the personal calendar and reminder sync, the notes
// list's fixed database definition, and MIME types from file extensions.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morva/app/model/types/day_strings.h"
#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/task.h"

namespace morva::app::model {

// The payload by which a dated note and its calendar event are compared.
struct NoteEventSyncPayload {
  std::string title;
  std::string dateValue;  // "yyyy-MM-dd" or "yyyy-MM-ddTHH:mm"
  double durationSeconds = 0;
  bool allDay = false;
  friend bool operator==(const NoteEventSyncPayload&, const NoteEventSyncPayload&) = default;
};

// The later snapshot under a repeated id wins.
template <class Snapshot>
std::map<std::string, Snapshot> reminderSnapshotsById(const std::vector<std::pair<std::string, Snapshot>>& pairs) {
  std::map<std::string, Snapshot> out;
  for (const auto& [id, s] : pairs) out.insert_or_assign(id, s);
  return out;
}

// The local day of an instant, with "THH:mm" when the time counts.
std::optional<std::string> storedDateString(std::optional<double> millis, bool includesTime);

// The first present of modification, completion and creation time, else
// the distant past (milliseconds).
inline constexpr double kDistantPastMillis = -62135596800000.0;  // 0001-01-01T00:00:00Z
double eventKitModifiedAt(std::optional<double> lastModified, std::optional<double> completion,
                          std::optional<double> creation);

// The event payload of a dated note; none without a valid day.
std::optional<NoteEventSyncPayload> noteEventPayload(const PreviewPage& page,
                                                     const std::optional<NoteEventSyncPayload>& previous,
                                                     const Localizer& l10n);
// The payload of a system event (instants in milliseconds, local zone).
NoteEventSyncPayload noteEventPayloadFromEvent(std::string title, double start, std::optional<double> end,
                                               bool allDay);

// The definition under which the notes of a notebook are listed.
DatabaseDef notesListDatabaseDef(const Localizer& l10n);

// "application/octet-stream" for unknown or empty extensions.
std::string_view mimeTypeForFileExtension(std::string_view extension);

}  // namespace morva::app::model
