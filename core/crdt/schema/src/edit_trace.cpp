#include "morva/crdt/edit_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "morva/crdt/text_units.h"
#include "support/json/utf8.h"

namespace morva::crdt::edit_trace {

std::string time_stamp(int64_t unix_ms) {
  const int64_t day_ms = unix_ms < 0 ? 0 : unix_ms % 86400000;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03dZ", static_cast<int>(day_ms / 3600000),
                static_cast<int>(day_ms / 60000 % 60), static_cast<int>(day_ms / 1000 % 60),
                static_cast<int>(day_ms % 1000));
  return buf;
}

std::string redact(std::string_view reader_error) {
  std::string out;
  bool quoted = false;
  for (char c : reader_error) {
    if (c == '"') {
      if (!quoted) out += "\"…";
      else out += '"';
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
  }
  if (out.size() > kMaxDetailBytes) {
    out.resize(kMaxDetailBytes);
    while (!out.empty() && !support::json::is_utf8(out)) out.pop_back();
  }
  return out;
}

TraceFile::TraceFile(std::string_view value, const support::Clock& clock) : clock_(clock) {
  std::string_view trimmed = trim_white_space(value);
  if (trimmed.empty()) return;
  path_ = std::string(trimmed) + std::string(kTraceSuffix);
  // Owner-only, never through a symlink, never a device or pipe.
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  write_line(time_stamp(clock_.now_ms()) + " #0 rs.trace.open pid=" + std::to_string(::getpid()) + " path=" + path_ +
             "\n");
}

TraceFile::~TraceFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TraceFile::emit(std::string_view event, std::string_view detail) {
  if (fd_ < 0) return;
  const uint64_t n = sequence_.fetch_add(1) + 1;
  std::string line = time_stamp(clock_.now_ms()) + " #" + std::to_string(n) + " " + std::string(event);
  if (!detail.empty()) {
    line += ' ';
    line += detail;
  }
  line += '\n';
  write_line(line);
}

void TraceFile::write_line(const std::string& line) {
  std::lock_guard lock(mu_);
  // A full file drops further lines: the trace must not grow without bound.
  if (size_ + line.size() > kMaxTraceFileBytes) return;
  size_t done = 0;
  while (done < line.size()) {
    ssize_t w = ::write(fd_, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  size_ += done;
}

namespace {
TraceFile& process_trace() {
  static TraceFile* trace = [] {
    const char* value = std::getenv(std::string(kTraceVariable).c_str());
    std::string_view v = value != nullptr ? std::string_view(value) : std::string_view();
    if (!support::json::is_utf8(v)) v = {};
    return new TraceFile(v);  // kept for the life of the process
  }();
  return *trace;
}
}  // namespace

void emit(std::string_view event, std::string_view detail) { process_trace().emit(event, detail); }

void reject_edit_json(std::string_view reader_error, uint64_t edit_json_bytes) {
  TraceFile& t = process_trace();
  if (!t.on()) return;
  t.emit("rs.ffi.reject.editJson", "err=" + redact(reader_error) + " bytes=" + std::to_string(edit_json_bytes));
}

void reject_acquisition_json(uint64_t request_json_bytes) {
  TraceFile& t = process_trace();
  if (!t.on()) return;
  t.emit("rs.ffi.reject.acquisitionJson", "bytes=" + std::to_string(request_json_bytes));
}

void reject_session_missing(std::string_view route) {
  TraceFile& t = process_trace();
  if (!t.on()) return;
  t.emit("rs.ffi.reject.sessionMissing", "route=" + std::string(route));
}

}  // namespace morva::crdt::edit_trace
