#pragma once
// The phase trace of the page-body methods.
//
// The switch is on exactly when the environment variable
// MORVA_FFI_PHASE_TRACE is present, valid UTF-8 and equal to "1"; it is read
// once, on first use, and cached for the process.
//
// A PhaseTrace times one call: one start reading, then a reading at the end
// of each phase; each line carries the time since the previous reading. The
// lines hold only phase names, milliseconds and counts (bytes, pages):
// never an id, a request or any page content. Nothing is written until
// emit(), which a method calls only after it has succeeded, so a failed call
// writes no trace. While the switch is off no clock is read at all.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace morva::ffi {

bool ffi_phase_trace_enabled();

// The rule itself, for a value read from the environment (null: absent).
bool phase_trace_value_enables(const char* value);

// Phase names of the three traced methods.
namespace phase {
inline constexpr std::string_view kProjV2Parse = "ffi.projV2.parse";
inline constexpr std::string_view kProjV2Lock = "ffi.projV2.lock";
inline constexpr std::string_view kProjV2Project = "ffi.projV2.project";
inline constexpr std::string_view kProjV2Encode = "ffi.projV2.encode";
inline constexpr std::string_view kProjV2BatchTotal = "ffi.projV2Batch.total";
inline constexpr std::string_view kRichEditParse = "ffi.richEdit.parse";
inline constexpr std::string_view kRichEditLock = "ffi.richEdit.lock";
inline constexpr std::string_view kRichEditApply = "ffi.richEdit.apply";
inline constexpr std::string_view kRichEditEncode = "ffi.richEdit.encode";
}  // namespace phase

class PhaseTrace {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();

  // Takes the start reading when `on`; `now` is the clock (tests fix it).
  explicit PhaseTrace(bool on = ffi_phase_trace_enabled(), Now now = &Clock::now);

  bool on() const { return on_; }

  // Ends a phase: "EDIT_PHASE name=<name> ms=<ms>" and a line feed.
  void phase(std::string_view name);
  // The same with " bytes=<bytes>" after the milliseconds.
  void phase(std::string_view name, size_t bytes);
  // The batch line: " pages=<pages> bytes=<bytes>" after the milliseconds.
  void phase(std::string_view name, size_t pages, size_t bytes);

  // Writes the lines gathered so far to standard error in one write.
  void emit();
  // The lines gathered so far (for tests).
  const std::string& text() const { return text_; }

 private:
  void begin_line(std::string_view name);

  bool on_;
  Now now_;
  Clock::time_point last_{};
  std::string text_;
};

}  // namespace morva::ffi
