// The edit trace file: line shapes, numbering, safety of the path and the
// bound on its size.
#include "morva/crdt/edit_trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "morva/testing/temp_dir.h"

namespace morva::crdt::edit_trace {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

TEST(EditTrace, TimeStamps) {
  EXPECT_EQ(time_stamp(0), "00:00:00.000Z");
  EXPECT_EQ(time_stamp(-5), "00:00:00.000Z");
  EXPECT_EQ(time_stamp(86400000LL * 20000 + (9 * 3600 + 5 * 60 + 3) * 1000 + 7), "09:05:03.007Z");
  EXPECT_EQ(time_stamp(86399999), "23:59:59.999Z");
}

TEST(EditTrace, WritesOpenAndEventLines) {
  testing::TempDir dir;
  support::ManualClock clock(1000);
  const std::string base = dir.file("trace");
  {
    TraceFile t("  " + base + "\t", clock);
    ASSERT_TRUE(t.on());
    EXPECT_EQ(t.path(), base + ".core");
    t.emit("rs.ffi.reject.sessionMissing", "route=acquire");
    t.emit("ev.empty", "");
  }
  auto lines = lines_of(read_file(base + ".core"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "00:00:01.000Z #0 rs.trace.open pid=" + std::to_string(::getpid()) + " path=" + base + ".core");
  EXPECT_EQ(lines[1], "00:00:01.000Z #1 rs.ffi.reject.sessionMissing route=acquire");
  EXPECT_EQ(lines[2], "00:00:01.000Z #2 ev.empty");

  struct stat st {};
  ASSERT_EQ(::stat((base + ".core").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second process start appends with a fresh open line numbered 0.
  { TraceFile again(base, clock); again.emit("x", "y"); }
  lines = lines_of(read_file(base + ".core"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[3].find(" #0 rs.trace.open"), std::string::npos);
  EXPECT_NE(lines[4].find(" #1 x y"), std::string::npos);
}

TEST(EditTrace, StaysOffForUnusablePaths) {
  testing::TempDir dir;
  for (const char* value : {"", "   ", "\t\n"}) EXPECT_FALSE(TraceFile(value).on());
  EXPECT_FALSE(TraceFile(dir.file("missing/dir/trace")).on());
  // A symlink planted at the trace path is not followed.
  const std::string victim = dir.file("victim");
  { std::ofstream(victim) << "keep"; }
  std::filesystem::create_symlink(victim, dir.file("link.core"));
  TraceFile via_link(dir.file("link"));
  EXPECT_FALSE(via_link.on());
  via_link.emit("x", "y");
  EXPECT_EQ(read_file(victim), "keep");
  // Nor is a directory or a pipe written to.
  std::filesystem::create_directory(dir.file("d.core"));
  EXPECT_FALSE(TraceFile(dir.file("d")).on());
  ASSERT_EQ(::mkfifo(dir.file("p.core").c_str(), 0600), 0);
  EXPECT_FALSE(TraceFile(dir.file("p")).on());
}

TEST(EditTrace, NumbersEveryLineOnceAcrossThreads) {
  testing::TempDir dir;
  TraceFile t(dir.file("t"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 250; ++k) t.emit("ev", "d");
    });
  }
  for (auto& th : threads) th.join();
  auto lines = lines_of(read_file(t.path()));
  ASSERT_EQ(lines.size(), 1001u);
  std::vector<bool> seen(1001, false);
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t hash = lines[i].find('#');
    int n = std::stoi(lines[i].substr(hash + 1));
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 1000);
    EXPECT_FALSE(seen[n]);
    seen[n] = true;
    EXPECT_EQ(lines[i].substr(lines[i].find(' ', hash)), " ev d");
  }
}

TEST(EditTrace, FileSizeIsBounded) {
  testing::TempDir dir;
  const std::string base = dir.file("big");
  { std::ofstream(base + ".core") << std::string(kMaxTraceFileBytes - 40, 'x') << '\n'; }
  TraceFile t(base);
  ASSERT_TRUE(t.on());
  for (int i = 0; i < 100; ++i) t.emit("ev", std::string(100, 'd'));
  EXPECT_LE(std::filesystem::file_size(base + ".core"), kMaxTraceFileBytes);
}

TEST(EditTrace, RejectDetailsCarryNoPageText) {
  EXPECT_EQ(redact("invalid type: string \"my secret note\", expected u32 at line 1 column 20"),
            "invalid type: string \"…\", expected u32 at line 1 column 20");
  EXPECT_EQ(redact("a\nb\rc"), "a b c");
  EXPECT_LE(redact(std::string(2000, 'e')).size(), kMaxDetailBytes);
  EXPECT_EQ(redact("unknown variant `x`"), "unknown variant `x`");
}

TEST(EditTrace, ProcessTraceFollowsTheEnvironmentOnce) {
  // The only test that touches the process-wide trace.
  testing::TempDir dir;
  const std::string base = dir.file("env");
  ::setenv(std::string(kTraceVariable).c_str(), (" " + base + " ").c_str(), 1);
  reject_edit_json("invalid type: string \"body text\"", 42);
  reject_session_missing("richEdit");
  reject_acquisition_json(7);
  ::setenv(std::string(kTraceVariable).c_str(), dir.file("other").c_str(), 1);
  emit("later", "");
  ::unsetenv(std::string(kTraceVariable).c_str());
  auto lines = lines_of(read_file(base + ".core"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[1].find(" #1 rs.ffi.reject.editJson err=invalid type: string \"…\" bytes=42"), std::string::npos);
  EXPECT_NE(lines[2].find(" #2 rs.ffi.reject.sessionMissing route=richEdit"), std::string::npos);
  EXPECT_NE(lines[3].find(" #3 rs.ffi.reject.acquisitionJson bytes=7"), std::string::npos);
  EXPECT_NE(lines[4].find(" #4 later"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("other.core")));
}

}  // namespace
}  // namespace morva::crdt::edit_trace
