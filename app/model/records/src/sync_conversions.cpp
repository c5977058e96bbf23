#include "morva/app/model/records/sync_conversions.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "morva/app/model/filters/view_model.h"

namespace morva::app::model {

std::optional<std::string> storedDateString(std::optional<double> millis, bool includesTime) {
  if (!millis || !std::isfinite(*millis)) return std::nullopt;
  std::string day = localDayString(*millis);
  if (day.empty()) return std::nullopt;
  if (!includesTime) return day;
  return day + "T" + timeOfDayString(*millis);
}

double eventKitModifiedAt(std::optional<double> lastModified, std::optional<double> completion,
                          std::optional<double> creation) {
  if (lastModified) return *lastModified;
  if (completion) return *completion;
  if (creation) return *creation;
  return kDistantPastMillis;
}

std::optional<NoteEventSyncPayload> noteEventPayload(const PreviewPage& page,
                                                     const std::optional<NoteEventSyncPayload>& previous,
                                                     const Localizer& l10n) {
  auto date = normalizeTaskDate(page.date);
  if (!date) return std::nullopt;
  NoteEventSyncPayload p;
  p.allDay = !timePart(*date);
  if (p.allDay) {
    p.durationSeconds = previous && previous->allDay ? std::max(previous->durationSeconds, 86400.0) : 86400.0;
  } else {
    p.durationSeconds = previous && !previous->allDay ? std::max(previous->durationSeconds, 60.0) : 3600.0;
  }
  p.title = page.title.empty() ? l10n.string("common.untitled") : page.title;
  p.dateValue = *date;
  return p;
}

NoteEventSyncPayload noteEventPayloadFromEvent(std::string title, double start, std::optional<double> end,
                                               bool allDay) {
  NoteEventSyncPayload p;
  p.title = std::move(title);
  p.allDay = allDay;
  if (allDay) {
    p.dateValue = localDayString(start);
    if (end) {
      std::string end_day = localDayString(*end);
      double days = (p.dateValue.empty() || end_day.empty()) ? 1.0
                                                              : static_cast<double>(daysBetween(p.dateValue, end_day));
      p.durationSeconds = 86400.0 * std::max(days, 1.0);
    } else {
      p.durationSeconds = 3600;
    }
  } else {
    p.dateValue = localDayString(start) + "T" + timeOfDayString(start);
    double seconds = end ? (*end - start) / 1000.0 : 3600.0;
    p.durationSeconds = std::isfinite(seconds) ? std::max(seconds, 60.0) : 3600.0;
  }
  return p;
}

DatabaseDef notesListDatabaseDef(const Localizer& l10n) {
  DatabaseDef d;
  d.id = std::string(kNotesDatabaseId);
  d.name = l10n.string("common.notes");
  d.icon = "lucide:file-text";
  return d;
}

std::string_view mimeTypeForFileExtension(std::string_view extension) {
  struct Entry {
    std::string_view ext;
    std::string_view mime;
  };
  static constexpr std::array<Entry, 34> kTypes{{
      {"pdf", "application/pdf"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"gif", "image/gif"}, {"webp", "image/webp"}, {"heic", "image/heic"}, {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"txt", "text/plain"},
      {"md", "text/markdown"}, {"csv", "text/csv"}, {"html", "text/html"}, {"htm", "text/html"},
      {"json", "application/json"}, {"xml", "application/xml"}, {"rtf", "text/rtf"}, {"zip", "application/zip"},
      {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"}, {"wav", "audio/wav"}, {"mp4", "video/mp4"},
      {"mov", "video/quicktime"}, {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"odt", "application/vnd.oasis.opendocument.text"}, {"epub", "application/epub+zip"},
      {"ics", "text/calendar"},
  }};
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& e : kTypes) {
    if (e.ext == lower) return e.mime;
  }
  return "application/octet-stream";
}

}  // namespace morva::app::model
