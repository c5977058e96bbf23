#include "morva/storage/app_state.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>

namespace morva::storage {
namespace {

namespace asio = boost::asio;

TEST(RowsPath, ReplacesOrAppendsTheLastName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/vault.sqlite3", "/a/b/vault.rows-v1.sqlite3"},
      {"vault.sqlite3", "vault.rows-v1.sqlite3"},
      {"/a/b/", "/a/vault.rows-v1.sqlite3"},
      {"/", "/vault.rows-v1.sqlite3"},
      {"/a/..", "/a/../vault.rows-v1.sqlite3"},
      {"", "vault.rows-v1.sqlite3"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(rows_path_for(in), out) << in;
}

// A row store whose queries end after a number of interrupt passes.
class FakeRowStore final : public RowStore {
 public:
  explicit FakeRowStore(int passes, std::optional<std::string> failure = std::nullopt)
      : remaining_(passes), failure_(std::move(failure)) {}
  void mark_closing() override { closing = true; }
  void clear_closing() override { closing = false; }
  std::optional<std::string> interrupt_queries() override {
    ++interrupts;
    if (remaining_ > 0) --remaining_;
    return failure_;
  }
  size_t running_queries() const override { return static_cast<size_t>(remaining_); }
  support::Result<bool, std::string> page_epoch_move_pending(std::string_view) override {
    return false;
  }
  support::Result<std::optional<std::string>, std::string> note_body_notebook(
      std::string_view) override {
    return note;
  }
  support::Result<std::vector<NativeRowOwner>, std::string> native_row_owners(
      std::string_view) override {
    return owners;
  }
  std::optional<std::string> note;
  std::vector<NativeRowOwner> owners;
  bool closing = false;
  int interrupts = 0;

 private:
  int remaining_;
  std::optional<std::string> failure_;
};

class AppStateTest : public ::testing::Test {
 protected:
  AppState state{"/tmp/x", sqlite::Connection()};
  asio::io_context io;
  Result<void> close() {
    auto f = asio::co_spawn(io, state.close_row_store(), asio::use_future);
    io.restart();
    io.run();
    return f.get();
  }
};

TEST_F(AppStateTest, StartsLocked) {
  EXPECT_EQ(state.require_row_store().error().kind(), error::Error::Kind::VaultLocked);
  EXPECT_FALSE(state.row_store_if_open());
  EXPECT_EQ(state.require_vault_key().error().kind(), error::Error::Kind::VaultLocked);
  EXPECT_EQ(state.with_identity([](const crypto::Identity&) { return 1; }).error().kind(),
            error::Error::Kind::VaultLocked);
  EXPECT_FALSE(state.doc_page_notebook_id("p"));
}

TEST_F(AppStateTest, CloseInterruptsUntilNoQueryRuns) {
  auto rs = std::make_shared<FakeRowStore>(3);
  state.set_row_store(rs);
  auto held = *state.require_row_store();
  ASSERT_TRUE(close());
  EXPECT_TRUE(rs->closing);
  EXPECT_EQ(rs->interrupts, 3);
  EXPECT_FALSE(state.row_store_if_open());
  EXPECT_TRUE(close()) << "closing twice succeeds";
}

TEST_F(AppStateTest, FailedClosePutsTheStoreBack) {
  auto rs = std::make_shared<FakeRowStore>(1, "row-store query registry is unavailable");
  state.set_row_store(rs);
  auto r = close();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "encryption error: row store: row-store query registry is unavailable");
  EXPECT_EQ(state.row_store_if_open(), rs);
  // The store went back into the slot: it must keep serving queries.
  EXPECT_FALSE(rs->closing);
}

class MapDocs final : public StructureDocs {
 public:
  std::optional<std::string> page_notebook_id(std::string_view page) const override {
    if (page == "p") return "doc-nb";
    return std::nullopt;
  }
};

TEST_F(AppStateTest, BodyNotebookScopeResolution) {
  auto resolve = [&](std::string id) {
    return asio::co_spawn(io, resolve_body_notebook_scope(state, id), asio::use_future);
  };
  auto get = [&](auto fut) {
    io.restart();
    io.run();
    return fut.get();
  };
  EXPECT_FALSE(*get(resolve("p")));
  state.set_structure_docs(std::make_shared<MapDocs>());
  EXPECT_EQ(**get(resolve("p")), "doc-nb");
  auto rs = std::make_shared<FakeRowStore>(0);
  state.set_row_store(rs);
  EXPECT_EQ(**get(resolve("p")), "doc-nb") << "nobody in the row store claims it";
  rs->owners = {{"db1", "nb"}};
  EXPECT_EQ(**get(resolve("p")), "nb");
  rs->note = "note-nb";
  EXPECT_EQ(get(resolve("p")).error().text(),
            "encryption error: native body id p is ambiguous between note and row catalogues");
  rs->owners.clear();
  EXPECT_EQ(**get(resolve("p")), "note-nb");
  rs->note.reset();
  rs->owners = {{"db1", "nb"}, {"db2", ""}};
  EXPECT_EQ(get(resolve("r")).error().text(),
            "encryption error: row store: invalid row-store schema: native row r in database db2 "
            "has no notebook scope");
  rs->owners = {{"db1", "nb"}, {"db2", "nb2"}, {"db3", std::nullopt}};
  EXPECT_EQ(get(resolve("r")).error().text(),
            "encryption error: row store: invalid row-store schema: native row r resolves to "
            "multiple databases");
}

}  // namespace
}  // namespace morva::storage
