// The quit drain: its phase lines, its time limits and the restore of the
// editor after a cancelled quit.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "morva/app/model/app_model.h"
#include "morva/app/model/quit_handshake.h"
#include "testing/fake_core_client.h"
#include "testing/model_fixture.h"

namespace morva::app::model {
namespace {

using namespace std::chrono_literals;
using testing::ModelFixture;

// The trace lines with the random attempt id replaced by "ID".
std::vector<std::string> normalised(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  static const QRegularExpression id(QStringLiteral("\"attemptID\":\"[0-9a-f-]{36}\""));
  for (const auto& l : lines) {
    QString s = QString::fromStdString(l);
    s.replace(id, QStringLiteral("\"attemptID\":\"ID\""));
    out.push_back(s.toStdString());
  }
  return out;
}

std::string line(const std::string& phase, bool passed, const std::string& details = "", long elapsed = 0) {
  // Keys sorted: attemptID, bodyMode, [committed], elapsedMs, pageID, passed, phase, [required], route, schemaVersion.
  std::string committed, required;
  if (details.find("committed") != std::string::npos) {
    committed = details.substr(0, details.find(','));
    required = details.substr(details.find(',') + 1);
  } else {
    required = details;
  }
  std::string s = "MORVA_TERMINATION {\"attemptID\":\"ID\",\"bodyMode\":\"stateless\",";
  if (!committed.empty()) s += committed + ",";
  s += "\"elapsedMs\":" + std::to_string(elapsed) + ",\"pageID\":null,\"passed\":" + (passed ? "true" : "false") +
       ",\"phase\":\"" + phase + "\",";
  if (!required.empty()) s += required + ",";
  s += "\"route\":\"none\",\"schemaVersion\":1}\n";
  return s;
}

const std::string kAutoVersionNone = "\"committed\":false,\"required\":false";
const std::string kNotRequired = "\"required\":false";
const std::string kRequired = "\"required\":true";

// One quit attempt: opens the trace and runs the drain.
bool quit(ModelFixture& f) {
  f.model->begin_termination_trace();
  return f.run(f.model->prepare_for_application_termination());
}

TEST(TerminationDrainTest, PhaseLinesOfAQuitInEveryGateState) {
  struct Case {
    const char* name;
    std::string status;  // empty: no core at all
    bool sync_active;
    bool expected;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> quiet = {
      line("requested", true),       line("nativeAutoVersion", true, kAutoVersionNone),
      line("editorTail", true),      line("sessionPersist", true, kNotRequired),
      line("seal", true),            line("structurePersist", true),
      line("syncStop", true, kNotRequired)};
  std::vector<std::string> with_sync = quiet;
  with_sync.back() = line("syncStop", true, kRequired);
  const Case cases[] = {
      {"open vault", "unlocked", false, true, quiet},
      {"open vault with sync", "unlocked", true, true, with_sync},
      // Nothing is open in these states, so nothing can be lost: quitting
      // must work from the gate, a locked vault, an error and without core.
      {"create gate", "uninitialized", false, true, quiet},
      {"locked", "locked", false, true, quiet},
      {"no core", "", false, true, quiet},
  };
  for (const Case& c : cases) {
    ModelFixture f;
    f.no_core = c.status.empty();
    if (!c.status.empty()) f.core->text["vault_status"] = c.status;
    f.build();
    f.settle();
    f.model->set_sync_active(c.sync_active);
    f.traces.clear();
    EXPECT_EQ(quit(f), c.expected) << c.name;
    EXPECT_EQ(normalised(f.traces), c.lines) << c.name;
    EXPECT_EQ(std::count(f.core->calls.begin(), f.core->calls.end(), "sync_stop"), c.sync_active ? 1 : 0) << c.name;
    EXPECT_FALSE(f.model->sync_active());
  }
}

TEST(TerminationDrainTest, ASecondDrainWhileFrozenAnswersFalseAndWritesNothing) {
  ModelFixture f;
  f.core->text["vault_status"] = "unlocked";
  f.build();
  f.settle();
  f.model->body().dirty_page_id = QStringLiteral("p1");
  f.core->hangs.insert("get_page_doc:p1");
  std::optional<bool> first;
  runtime::spawn([](AppModel* m, std::optional<bool>* out) -> Task<void> {
    out->emplace(co_await m->prepare_for_application_termination());
  }(f.model.get(), &first));
  f.settle();
  ASSERT_TRUE(f.model->is_preparing_for_termination());
  f.traces.clear();
  f.model->begin_termination_trace();
  f.traces.clear();
  EXPECT_FALSE(f.run(f.model->prepare_for_application_termination()));
  EXPECT_TRUE(f.traces.empty());
  f.core->release_hangs();
  f.settle();
  EXPECT_TRUE(first.has_value());
}

TEST(TerminationDrainTest, AHangingCoreCallNeverHoldsTheQuitPastItsLimit) {
  struct Case {
    const char* hang;
    bool expected;
    std::string last_phase;
  };
  const Case cases[] = {
      // A body that cannot be written in time: the quit is refused (no data
      // is given up), but the answer comes at the limit.
      {"get_page_doc:p1", false, "sessionPersist"},
      // Everything durable is written; a sync stop that does not answer
      // does not keep the application alive.
      {"sync_stop", true, "syncStop"},
  };
  for (const Case& c : cases) {
    ModelFixture f;
    f.core->text["vault_status"] = "unlocked";
    f.build();
    f.settle();
    f.model->set_sync_active(true);
    f.model->body().dirty_page_id = QStringLiteral("p1");
    f.core->page_docs["p1"] = "{\"doc\":1}";
    f.core->hangs.insert(c.hang);
    f.model->begin_termination_trace();
    std::optional<bool> answer;
    runtime::spawn([](AppModel* m, std::optional<bool>* out) -> Task<void> {
      out->emplace(co_await m->prepare_for_application_termination());
    }(f.model.get(), &answer));
    f.settle();
    EXPECT_FALSE(answer.has_value()) << c.hang;
    f.scheduler.advance(10s);
    f.settle();
    ASSERT_TRUE(answer.has_value()) << c.hang << ": the drain must answer at its limit";
    EXPECT_EQ(*answer, c.expected) << c.hang;
    EXPECT_NE(f.traces.back().find("\"phase\":\"" + c.last_phase + "\""), std::string::npos) << f.traces.back();
    EXPECT_FALSE(c.expected && f.model->sync_active());
    if (!c.expected) {
      EXPECT_FALSE(f.model->is_preparing_for_termination()) << "a refused quit gives the model back";
    }
  }
}

TEST(TerminationDrainTest, ASyncStartInFlightIsAwaitedBeforeSyncStops) {
  ModelFixture f;
  f.core->text["vault_status"] = "unlocked";
  f.build();
  f.settle();
  // A start that turns sync on after three seconds.
  AppModel* model = f.model.get();
  runtime::spawn([](AppModel* m, runtime::VirtualScheduler* s) -> Task<void> {
    co_await m->sync_startup_barrier().run([m, s]() -> Task<bool> {
      co_await runtime::sleep_for(*s, 3s);
      m->set_sync_active(true);
      co_return true;
    });
  }(model, &f.scheduler));
  f.model->begin_termination_trace();
  std::optional<bool> answer;
  runtime::spawn([](AppModel* m, std::optional<bool>* out) -> Task<void> {
    out->emplace(co_await m->prepare_for_application_termination());
  }(model, &answer));
  f.settle();
  EXPECT_FALSE(answer.has_value()) << "the drain waits for the start";
  f.scheduler.advance(3s);
  f.settle();
  ASSERT_EQ(answer, true);
  EXPECT_EQ(std::count(f.core->calls.begin(), f.core->calls.end(), "sync_stop"), 1)
      << "the sync the start turned on is stopped";
  EXPECT_FALSE(f.model->sync_active());
}

TEST(TerminationDrainTest, TheDirtyBodyIsWrittenFromTheHeldEnvelopeOrTheCore) {
  struct Case {
    std::optional<std::string> held;
    std::optional<std::string> stored;
    std::vector<std::pair<std::string, std::string>> saved;
  };
  const Case cases[] = {
      {std::string("held"), std::nullopt, {{"p1", "held"}}},
      {std::nullopt, std::string("stored"), {{"p1", "stored"}}},
      {std::nullopt, std::nullopt, {}},  // the core has no document: nothing written
  };
  for (const Case& c : cases) {
    ModelFixture f;
    f.core->text["vault_status"] = "unlocked";
    f.build();
    f.settle();
    f.model->body().dirty_page_id = QStringLiteral("p1");
    if (c.held) {
      f.model->body().envelope = c.held;
      f.model->body().envelope_page_id = QStringLiteral("p1");
    }
    if (c.stored) f.core->page_docs["p1"] = c.stored;
    EXPECT_TRUE(quit(f));
    EXPECT_EQ(f.core->saved_docs, c.saved);
  }
}

TEST(TerminationDrainTest, PendingVersionsTakeAnotherSealPassAndEndlessWorkIsRefused) {
  ModelFixture f;
  f.core->text["vault_status"] = "unlocked";
  f.build();
  f.settle();
  int stores = 0;
  f.model->set_version_store([&](std::vector<std::string> batch) -> Task<bool> {
    return [](int* n, size_t) -> Task<bool> {
      ++*n;
      co_return true;
    }(&stores, batch.size());
  });
  f.model->pending_version_stores().push_back("v1");
  EXPECT_TRUE(quit(f));
  EXPECT_EQ(stores, 1);
  EXPECT_TRUE(f.model->termination_body_input_sealed());

  ModelFixture g;
  g.core->text["vault_status"] = "unlocked";
  g.build();
  g.settle();
  AppModel* m = g.model.get();
  g.model->set_version_store([m](std::vector<std::string>) -> Task<bool> {
    return [](AppModel* model) -> Task<bool> {
      model->pending_version_stores().push_back("again");  // work that never ends
      co_return true;
    }(m);
  });
  g.model->pending_version_stores().push_back("v1");
  EXPECT_FALSE(quit(g));
  EXPECT_EQ(g.console.back(), "MorvaNativePreview: Termination-Drain überschritt 32 Pässe");
}

// An editor whose behaviour each test sets.
class FakeEditor final : public BodyEditorSession {
 public:
  bool dirty = false;
  bool commit_ok = true;
  bool drain_ok = true;
  std::vector<bool> thaws;
  bool auto_version_dirty() const override { return dirty; }
  Task<bool> commit_auto_version_for_termination(std::optional<QString>) override { return answer(commit_ok); }
  std::optional<uint64_t> freeze_for_termination() override { return 7; }
  Task<bool> drain_edits_for_termination(std::optional<QString>) override { return answer(drain_ok); }
  Task<void> wait_for_pending_edits() override { return nothing(); }
  void thaw_after_termination_cancel(bool editable) override { thaws.push_back(editable); }

 private:
  static Task<bool> answer(bool v) { co_return v; }
  static Task<void> nothing() { co_return; }
};

TEST(QuitCancellationTest, AFailedAutoVersionRefusesWithoutFreezing) {
  ModelFixture f;
  f.core->text["vault_status"] = "unlocked";
  f.build();
  f.settle();
  auto editor = std::make_shared<FakeEditor>();
  editor->dirty = true;
  editor->commit_ok = false;
  f.model->body().active_editor = editor;
  f.model->body().edit_page_id = QStringLiteral("p1");
  EXPECT_FALSE(quit(f));
  EXPECT_NE(f.traces.back().find("\"committed\":false"), std::string::npos);
  EXPECT_NE(f.traces.back().find("\"phase\":\"nativeAutoVersion\""), std::string::npos);
  EXPECT_FALSE(f.model->is_preparing_for_termination());
  EXPECT_TRUE(editor->thaws.empty());
}

TEST(QuitCancellationTest, ACancelledQuitReopensTheEditorThroughAWorkingRoute) {
  ModelFixture f;
  f.core->text["vault_status"] = "unlocked";
  f.build();
  f.settle();
  auto editor = std::make_shared<FakeEditor>();
  editor->drain_ok = false;
  f.model->body().active_editor = editor;
  f.model->body().edit_page_id = QStringLiteral("p1");
  f.model->body().session_id = QStringLiteral("OLD");
  f.model->body().session_page_id = QStringLiteral("p9");
  EXPECT_FALSE(quit(f));
  EXPECT_NE(f.traces.back().find("\"phase\":\"editorTail\""), std::string::npos);
  // The old session of another page is closed and the page gets a new one
  // through the open route the core serves.
  auto& calls = f.core->calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "close:OLD"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "open_stored_v2:p1"), calls.end());
  EXPECT_EQ(f.model->body().session_page_id, QStringLiteral("p1"));
  EXPECT_EQ(f.model->body().route_page_id, QStringLiteral("p1"));
  EXPECT_EQ(editor->thaws, std::vector<bool>{true});
  EXPECT_FALSE(f.model->is_preparing_for_termination());
  EXPECT_TRUE(f.console.empty());
}

TEST(QuitCancellationTest, ARouteThatCannotBeReopenedLeavesTheEditorReadOnly) {
  ModelFixture f;
  f.core->text["vault_status"] = "unlocked";
  f.build();
  f.settle();
  auto editor = std::make_shared<FakeEditor>();
  editor->drain_ok = false;
  f.model->body().active_editor = editor;
  f.model->body().edit_page_id = QStringLiteral("p1");
  f.core->failures["open_stored_v2:p1"] = testing::morva_error(bindings::MorvaError::Kind::kOther);
  EXPECT_FALSE(quit(f));
  EXPECT_EQ(editor->thaws, std::vector<bool>{false});
  ASSERT_FALSE(f.console.empty());
  EXPECT_EQ(f.console.back(),
            "MorvaNativePreview: Editor bleibt nach Termination-Abbruch read-only — Route nicht wiederhergestellt");
}

TEST(TerminationTraceTest, NoTraceNoLinesAndDetailsOverrideBaseKeys) {
  ModelFixture f;
  f.build();
  f.model->write_termination_trace(QStringLiteral("seal"), true);
  EXPECT_TRUE(f.traces.empty());
  f.model->begin_termination_trace();
  f.scheduler.advance(25ms);
  f.model->write_termination_trace(QStringLiteral("x/y"), false, {{QStringLiteral("route"), std::nullopt}});
  auto l = normalised(f.traces).back();
  EXPECT_EQ(l,
            "MORVA_TERMINATION {\"attemptID\":\"ID\",\"bodyMode\":\"stateless\",\"elapsedMs\":25,\"pageID\":null,"
            "\"passed\":false,\"phase\":\"x\\/y\",\"schemaVersion\":1}\n");
}

}  // namespace
}  // namespace morva::app::model

namespace morva::app::model {
namespace {

TEST(QuitHandshakeTest, RequestsDuringADrainShareOneReplyAndTheTraceEndsWithIt) {
  ModelFixture f;
  f.core->text["vault_status"] = "unlocked";
  f.build();
  f.settle();
  f.model->body().dirty_page_id = QStringLiteral("p1");
  f.core->hangs.insert("get_page_doc:p1");
  std::vector<bool> replies;
  QuitHandshake h([&](bool ok) { replies.push_back(ok); });
  h.set_model(f.model.get());
  EXPECT_EQ(h.request_quit(), QuitHandshake::Answer::later);
  ASSERT_TRUE(h.attempt_id());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f-]{36}$")).match(*h.attempt_id()).hasMatch())
      << h.attempt_id()->toStdString();
  EXPECT_EQ(h.request_quit(), QuitHandshake::Answer::later);
  f.settle();
  EXPECT_TRUE(replies.empty());
  f.core->page_docs["p1"] = "{}";
  f.core->release_hangs();
  f.settle();
  EXPECT_EQ(replies, std::vector<bool>{true});
  EXPECT_FALSE(h.draining());
  EXPECT_NE(f.traces.back().find("\"phase\":\"reply\""), std::string::npos);
  EXPECT_FALSE(f.model->termination_trace()) << "the trace is cleared after the reply";

  QuitHandshake without([&](bool) { replies.push_back(false); });
  EXPECT_EQ(without.request_quit(), QuitHandshake::Answer::now);
}

// A failed drain keeps the application open; the next request drains
// again, and the fallback line is written once per handshake.
TEST(QuitHandshakeTest, BeforeAnyWindowTheFallbackModelIsDrainedWithOneLine) {
  ModelFixture f;
  f.core->text["vault_status"] = "unlocked";
  f.build();
  f.settle();
  std::vector<bool> replies;
  std::vector<std::string> lines;
  QuitHandshake h([&](bool ok) { replies.push_back(ok); });
  h.set_error_line([&](const std::string& l) { lines.push_back(l); });
  h.set_fallback_model(f.model.get());
  f.model->body().dirty_page_id = QStringLiteral("p1");
  f.core->failures["get_page_doc:p1"] = testing::morva_error(bindings::MorvaError::Kind::kOther);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(h.request_quit(), QuitHandshake::Answer::later);
    f.settle();
    f.core->failures.clear();
    f.core->page_docs["p1"] = "{}";
  }
  EXPECT_EQ(replies, (std::vector<bool>{false, true}));
  EXPECT_EQ(lines, std::vector<std::string>{"MORVA_TERMINATION_FALLBACK model=headless-boot\n"});
  // A window's model wins over the fallback and writes no line.
  lines.clear();
  QuitHandshake shown([&](bool ok) { replies.push_back(ok); });
  shown.set_error_line([&](const std::string& l) { lines.push_back(l); });
  shown.set_fallback_model(f.model.get());
  shown.set_model(f.model.get());
  shown.request_quit();
  f.settle();
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace morva::app::model
