#include "core/ffi/morva_error.h"

#include "core/ffi/value_codec.h"

namespace morva::ffi {

CallBuffer lower_morva_error(const MorvaError& e) {
  BufferWriter w;
  w.put_be<int32_t>(static_cast<int32_t>(e.kind));
  if (e.kind == MorvaError::Kind::kOther) Codec<std::string>::write(w, e.message);
  return w.finish();
}

}  // namespace morva::ffi
