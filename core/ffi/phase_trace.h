#pragma once
// The phase-trace switch of the page-body methods: on exactly when the
// environment variable MORVA_FFI_PHASE_TRACE is present, valid UTF-8 and
// equal to "1". Read once, on first use, and cached for the process.
namespace morva::ffi {

bool ffi_phase_trace_enabled();

// The rule itself, for a value read from the environment (null: absent).
bool phase_trace_value_enables(const char* value);

}  // namespace morva::ffi
