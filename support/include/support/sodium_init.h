#pragma once

namespace support {

// Initialises libsodium once per process; safe to call from any thread.
void ensure_sodium();

}  // namespace support
