#pragma once
// The core's optional trace of body edit requests it turned away. When
// MORVA_EDIT_TRACE names a path at the first emit of the process, lines are
// appended to that path plus ".core"; otherwise an emit costs one check.
//
// The file is created owner-only (0600), never through a symlink, holds at
// most kMaxTraceFileBytes, and a line never carries page text: details are
// built by the event helpers below, which keep only sizes and the shape of
// reader errors. Tracing never fails a caller.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "support/clock.h"

namespace morva::crdt::edit_trace {

inline constexpr std::string_view kTraceSuffix = ".core";
inline constexpr std::string_view kTraceVariable = "MORVA_EDIT_TRACE";
inline constexpr uint64_t kMaxTraceFileBytes = 8u << 20;
inline constexpr size_t kMaxDetailBytes = 512;

// "HH:MM:SS.mmmZ" of the UTC time of day; 00:00:00.000Z before the epoch.
std::string time_stamp(int64_t unix_ms);
// A reader error with the contents of its quoted values removed, control
// characters turned into blanks, cut at kMaxDetailBytes.
std::string redact(std::string_view reader_error);

// One trace file. Thread-safe; lines are written whole under one lock and
// numbered from an atomic counter drawn before the lock.
class TraceFile {
 public:
  // Opens `value` (trimmed; empty means off) plus the suffix for appending
  // and writes the open line. Off when the path cannot be opened safely.
  TraceFile(std::string_view value, const support::Clock& clock = support::SystemClock::instance());
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool on() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  void emit(std::string_view event, std::string_view detail);

 private:
  void write_line(const std::string& line);

  const support::Clock& clock_;
  std::string path_;
  int fd_ = -1;
  std::atomic<uint64_t> sequence_{0};
  std::mutex mu_;
  uint64_t size_ = 0;  // guarded by mu_: bytes in the file
};

// The process-wide trace: filled from the environment on the first call.
void emit(std::string_view event, std::string_view detail);

// ---- The events of the page body edit sessions.
void reject_edit_json(std::string_view reader_error, uint64_t edit_json_bytes);
void reject_acquisition_json(uint64_t request_json_bytes);
// `route` is "richEdit" or "acquire".
void reject_session_missing(std::string_view route);

}  // namespace morva::crdt::edit_trace
