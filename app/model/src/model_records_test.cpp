#include <gtest/gtest.h>

#include "morva/app/model/editor_payloads.h"
#include "morva/app/model/model_errors.h"
#include "morva/app/model/types/testing/key_localizer.h"
#include "morva/app/model/workspace_route.h"

namespace morva::app::model {
namespace {

using Source = WorkspaceSourceID;

TEST(WorkspaceRoute, JsonFormHasExactlyOneKey) {
  const Source nb{Source::Kind::morvaNotebook, "nb1"};
  struct Case {
    TaskWorkspaceRoute route;
    const char* json;
  };
  const Case cases[] = {
      {TaskWorkspaceRoute::smart_view(TaskWorkspaceSmartView::today), R"({"smart":{"_0":"today"}})"},
      {TaskWorkspaceRoute::list(nb, "l1"), R"({"list":{"sourceID":{"kind":"morvaNotebook","id":"nb1"},"listID":"l1"}})"},
      {TaskWorkspaceRoute::whole_source(Source{Source::Kind::eventKitReminderList, "r"}),
       R"({"source":{"_0":{"kind":"eventKitReminderList","id":"r"}}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*json::encode(c.route), c.json);
    auto back = json::decode(c.json, readTaskWorkspaceRoute);
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(*back, c.route);
  }
  struct Bad {
    const char* json;
    const char* error;
  };
  const Bad bad[] = {
      {R"({"smart":{"_0":"today"},"source":{"_0":{"kind":"morvaNotebook","id":"n"}}})",
       "Invalid number of keys found, expected one."},
      {R"({"other":1})", "Invalid number of keys found, expected one."},
      {R"({"list":{"sourceID":{"kind":"morvaNotebook","id":"n"}}})", nullptr},
      {R"({"source":{"_0":{"kind":"eventKitCalendar","id":""}}})", nullptr},
      {R"({"source":{"_0":{"kind":"morva-notebook","id":"n"}}})", nullptr},
      {R"({"smart":{"_0":"someday"}})", nullptr},
  };
  for (const auto& b : bad) {
    auto r = json::decode(b.json, readTaskWorkspaceRoute);
    ASSERT_FALSE(r) << b.json;
    if (b.error) {
      EXPECT_EQ(r.error().message(), b.error);
    }
  }
  EXPECT_NE(TaskWorkspaceRoute::list(nb, "l1"), TaskWorkspaceRoute::list(Source{Source::Kind::eventKitCalendar, "nb1"}, "l1"));
}

TEST(WorkspaceRoute, StorageKeysCountBytes) {
  const Source nb{Source::Kind::morvaNotebook, "nb1"};
  EXPECT_EQ(nb.storage_key(), "14#morva-notebook3#nb1");
  EXPECT_EQ((WorkspaceRecordID{nb, "t1"}).storage_key(), "22#14#morva-notebook3#nb12#t1");
  EXPECT_EQ((Source{Source::Kind::eventKitCalendar, "\xC3\xBC"}).storage_key(), "17#eventkit-calendar2#\xC3\xBC");
  EXPECT_NE((Source{Source::Kind::morvaNotebook, "1#a"}).storage_key(), (Source{Source::Kind::morvaNotebook, "1"}).storage_key());
}

TEST(EditorPayloads, BatchEnvelopes) {
  EXPECT_EQ(*encode_batch_request({}), R"({"requests":[]})");
  EXPECT_EQ(*encode_batch_request({*json::parse(R"({"pageId":"p"})")}), R"({"requests":[{"pageId":"p"}]})");
  auto pages = decode_batch_response(R"({"pages":["{}","{\"a\":1}"]})", 2);
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->at(1), R"({"a":1})");
  EXPECT_EQ(decode_batch_response(R"({"pages":["{}"]})", 2).error().message(), "batch response page count mismatch");
  EXPECT_FALSE(decode_batch_response(R"({"other":[]})", 0));
}

TEST(EditorPayloads, MentionCandidates) {
  EXPECT_EQ(short_key_label("abcdef012345"), "abcdef012345");
  EXPECT_EQ(short_key_label("abcdef0123456"), "abcd\u20263456");
  EXPECT_EQ(own_profile_label("  Ada \n", "Full", "k"), "Ada");
  EXPECT_EQ(own_profile_label(" ", " Full Name ", "k"), "Full Name");
  EXPECT_EQ(own_profile_label("", "", "0123456789abcdef"), "0123\u2026cdef");

  MentionSources s;
  PreviewPage old_page, new_page;
  old_page.id = "old";
  old_page.title = "A";
  old_page.updatedAt = 1;
  new_page.id = "new";
  new_page.updatedAt = 2;
  new_page.icon = "star";
  new_page.iconColor = OptionColor::red;
  s.notes = {old_page, new_page};
  s.untitled = "Untitled";
  s.own_pub_hex = "me";
  s.own_label = "Me";
  s.members = {{"me", "owner", 1, true, true}, {"0123456789abcdef", "editor", 2, false, false},
               {"friend", "viewer", 3, false, false}};
  s.nickname = [](std::string_view pub) -> std::optional<std::string> {
    return pub == "friend" ? std::optional<std::string>("Bob") : std::nullopt;
  };
  EXPECT_EQ(encode_mention_payload(mention_candidates(s)),
            R"({"pages":[{"id":"new","title":"Untitled","icon":"star","color":"red"},{"id":"old","title":"A"}],)"
            R"("people":[{"pub":"me","label":"Me"},{"pub":"0123456789abcdef","label":"0123…cdef"},)"
            R"({"pub":"friend","label":"Bob"}]})");
  EXPECT_EQ(encode_mention_payload(mention_candidates(MentionSources{})), R"({"pages":[],"people":[]})");
}

TEST(EditorPayloads, TodoChipsAndTheirSender) {
  testing::KeyLocalizer l10n;
  TodoChipSource task;
  task.priority = TaskPriority::medium;
  task.start = TodoChipSource::When{"Mon 3", "09:00"};
  task.end = TodoChipSource::When{"Tue 4", std::nullopt};
  task.props = {{"Stage", "Draft", OptionColor::blue}, {"Points", "3", std::nullopt}};
  task.foreign_list_name = "Errands";
  const std::vector<TodoMetaItem> items{{"b1", todo_chips(task, l10n)}, {"b2", todo_chips({}, l10n)}};
  const std::string want =
      R"({"items":[{"blockId":"b1","chips":[{"kind":"priority","label":"model.priority.medium","color":"orange"},)"
      R"({"kind":"start","label":"Mon 3 · 09:00"},{"kind":"end","label":"Tue 4"},)"
      R"({"kind":"prop","label":"Stage · Draft","color":"blue"},{"kind":"prop","label":"Points · 3"},)"
      R"({"kind":"source","label":"Errands"}]},{"blockId":"b2","chips":[]}]})";
  EXPECT_EQ(*encode_todo_meta(items), want);

  std::vector<std::string> sent;
  TodoMetaSender sender([&](const std::string& text) { sent.push_back(text); });
  sender.update(items);
  sender.update(items);
  sender.update({});
  EXPECT_EQ(sent.size(), 2u) << "the same payload reaches the editor once";
}

TEST(ModelErrors, Descriptions) {
  using E = NativeDatabaseMutationError;
  EXPECT_EQ((E{E::Kind::invalidProperty, "p1"}).description(),
            "The native database catalog does not contain property p1.");
  EXPECT_EQ((E{E::Kind::invalidCatalog, ""}).description(), "The native database catalog is not writable: ");
  UnavailableNativeDatabaseMutationAuthorityService none;
  EXPECT_EQ(none.authorize("nb").error().description(), "Native database writes are unavailable.");
  EXPECT_EQ(description_key(ShareError::emptyInvite), "model.share.emptyInvite");
  EXPECT_NE((ProjectionSchemaKey{1, "ab"}), (ProjectionSchemaKey{2, "ab"}));
}

}  // namespace
}  // namespace morva::app::model
