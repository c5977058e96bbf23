#include "morva/app/model/records/sync_conversions.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

PreviewPage note(std::string title, std::optional<std::string> date) {
  PreviewPage p;
  p.title = std::move(title);
  p.date = std::move(date);
  return p;
}

TEST(SyncConversions, NotePayloads) {
  testing::KeyLocalizer l10n;
  auto day = noteEventPayload(note("", "2024-03-05"), std::nullopt, l10n);
  ASSERT_TRUE(day);
  EXPECT_TRUE(day->allDay);
  EXPECT_EQ(day->durationSeconds, 86400);
  EXPECT_EQ(day->title, "common.untitled");
  NoteEventSyncPayload prev_day{"t", "2024-03-05", 172800, true};
  NoteEventSyncPayload prev_timed{"t", "2024-03-05T10:00", 5400, false};
  NoteEventSyncPayload prev_short{"t", "2024-03-05T10:00", 30, false};
  EXPECT_EQ(noteEventPayload(note("T", "2024-03-05"), prev_day, l10n)->durationSeconds, 172800);
  EXPECT_EQ(noteEventPayload(note("T", "2024-03-05T10:00:00Z"), prev_timed, l10n)->durationSeconds, 5400);
  EXPECT_EQ(noteEventPayload(note("T", "2024-03-05T10:00"), prev_short, l10n)->durationSeconds, 60);
  EXPECT_EQ(noteEventPayload(note("T", "2024-03-05T10:00"), prev_day, l10n)->durationSeconds, 3600);
  EXPECT_EQ(noteEventPayload(note("T", "2024-03-05T10:00:00Z"), std::nullopt, l10n)->dateValue, "2024-03-05T10:00");
  EXPECT_FALSE(noteEventPayload(note("T", "5.3.2024"), std::nullopt, l10n));
}

TEST(SyncConversions, EventsAndStamps) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  const double start = 1709629200000.0;  // 2024-03-05 10:00 in Berlin
  auto timed = noteEventPayloadFromEvent("E", start, start + 20'000, false);
  EXPECT_EQ(timed.dateValue, "2024-03-05T10:00");
  EXPECT_EQ(timed.durationSeconds, 60);
  EXPECT_EQ(noteEventPayloadFromEvent("E", start, std::nullopt, false).durationSeconds, 3600);
  EXPECT_EQ(noteEventPayloadFromEvent("E", start, start + 3'600'000, true).durationSeconds, 86400);
  EXPECT_EQ(noteEventPayloadFromEvent("E", start, start + 3 * 86'400'000.0, true).durationSeconds, 3 * 86400);
  EXPECT_EQ(noteEventPayloadFromEvent("E", start, std::nullopt, true).dateValue, "2024-03-05");

  EXPECT_EQ(storedDateString(start, false), "2024-03-05");
  EXPECT_EQ(storedDateString(start, true), "2024-03-05T10:00");
  EXPECT_EQ(storedDateString(std::nullopt, true), std::nullopt);
  EXPECT_EQ(eventKitModifiedAt(std::nullopt, 5, 3), 5);
  EXPECT_LT(eventKitModifiedAt(std::nullopt, std::nullopt, std::nullopt), -6e13);

  struct Snap {
    int n;
  };
  auto map = reminderSnapshotsById<Snap>({{"a", {1}}, {"a", {2}}});
  EXPECT_EQ(map.at("a").n, 2);
}

TEST(SyncConversions, NotesListAndMimeTypes) {
  testing::KeyLocalizer l10n;
  EXPECT_EQ(notesListDatabaseDef(l10n), notesListDatabaseDef(l10n));
  EXPECT_EQ(notesListDatabaseDef(l10n).id, "__notes__");
  EXPECT_EQ(notesListDatabaseDef(l10n).icon, "lucide:file-text");
  EXPECT_EQ(mimeTypeForFileExtension("pdf"), "application/pdf");
  EXPECT_EQ(mimeTypeForFileExtension("PNG"), "image/png");
  EXPECT_EQ(mimeTypeForFileExtension(""), "application/octet-stream");
  EXPECT_EQ(mimeTypeForFileExtension("qqq"), "application/octet-stream");
}

}  // namespace
}  // namespace morva::app::model
