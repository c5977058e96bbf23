// The open page's body write-back: the debounced save and the read barrier,
// on the session route and the stateless route.
#include <gtest/gtest.h>

#include "morva/app/model/app_model.h"
#include "testing/fake_core_client.h"
#include "testing/model_fixture.h"

namespace morva::app::model {
namespace {

using namespace std::chrono_literals;
using testing::ModelFixture;

struct Body : ModelFixture {
  enum class Route { session, stateless, none };
  explicit Body(Route route) {
    core->text["vault_status"] = "unlocked";
    build();
    settle();
    auto& b = model->body();
    b.edit_page_id = QStringLiteral("p1");
    b.dirty_page_id = QStringLiteral("p1");
    if (route == Route::session) {
      b.session_id = QStringLiteral("s1");
      b.session_page_id = QStringLiteral("p1");
    } else if (route == Route::stateless) {
      b.envelope = "held-envelope";
      b.envelope_page_id = QStringLiteral("p1");
    }
    core->calls.clear();
  }
  size_t writes() const {
    return std::count_if(core->calls.begin(), core->calls.end(), [](const std::string& c) {
      return c.rfind("save_page_doc", 0) == 0 || c.rfind("persist:", 0) == 0;
    });
  }
};

TEST(BodySaveTest, ABurstOfChangesWritesOnce) {
  for (auto route : {Body::Route::session, Body::Route::stateless}) {
    Body f(route);
    for (int i = 0; i < 3; ++i) {
      f.model->schedule_body_save(QStringLiteral("p1"));
      f.scheduler.advance(300ms);
      f.settle();
    }
    EXPECT_EQ(f.writes(), 0u);
    f.scheduler.advance(500ms);
    f.settle();
    EXPECT_EQ(f.writes(), 1u);
    EXPECT_FALSE(f.model->body().dirty_page_id) << "a written page is clean";
  }
}

TEST(BodySaveTest, AFailedStatelessWriteStaysDirtyAndIsWrittenAgain) {
  Body f(Body::Route::stateless);
  f.core->failures["save_page_doc:p1"] = testing::morva_error(bindings::MorvaError::Kind::kOther);
  f.model->schedule_body_save(QStringLiteral("p1"));
  f.scheduler.advance(AppModel::kBodySavePause);
  f.settle();
  EXPECT_EQ(f.model->body().dirty_page_id, QStringLiteral("p1"));
  ASSERT_FALSE(f.console.empty());
  EXPECT_EQ(f.console.back().rfind("MorvaNativePreview: Body-Save fehlgeschlagen — ", 0), 0u) << f.console.back();
  f.core->failures.clear();
  f.model->schedule_body_save(QStringLiteral("p1"));
  f.scheduler.advance(AppModel::kBodySavePause);
  f.settle();
  EXPECT_FALSE(f.model->body().dirty_page_id);
  ASSERT_FALSE(f.core->saved_docs.empty());
  EXPECT_EQ(f.core->saved_docs.back(), (std::pair<std::string, std::string>{"p1", "held-envelope"}));
}

TEST(BodyReadBarrierTest, AnswersWhetherTheStoredBodyIsCurrent) {
  struct Case {
    Body::Route route;
    const char* page;
    bool dirty;
    bool fails;
    bool expected;
    size_t writes;
  };
  const Case cases[] = {
      {Body::Route::session, "p2", true, false, false, 0},   // not the edited page
      {Body::Route::session, "p1", false, false, true, 0},   // clean: nothing to write
      {Body::Route::session, "p1", true, false, true, 1},
      {Body::Route::session, "p1", true, true, false, 1},
      {Body::Route::stateless, "p1", false, false, true, 1},  // always written
      {Body::Route::stateless, "p1", true, true, false, 1},
      {Body::Route::none, "p1", true, false, true, 0},
  };
  for (const Case& c : cases) {
    Body f(c.route);
    if (!c.dirty) f.model->body().dirty_page_id.reset();
    if (c.fails) {
      f.core->failures["save_page_doc:p1"] = testing::morva_error(bindings::MorvaError::Kind::kOther);
      f.core->failures["persist:s1"] = testing::morva_error(bindings::MorvaError::Kind::kOther);
    }
    EXPECT_EQ(f.run(f.model->flush_body_for_read(QString::fromLatin1(c.page))), c.expected)
        << static_cast<int>(c.route) << c.page << c.dirty << c.fails;
    EXPECT_EQ(f.writes(), c.writes);
    if (c.fails) {
      ASSERT_FALSE(f.console.empty());
      EXPECT_EQ(f.console.back().rfind("MorvaNativePreview: Body-Read-Barrier fehlgeschlagen — ", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace morva::app::model
