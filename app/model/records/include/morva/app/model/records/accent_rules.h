#pragma once
// The two colours the system accent tint computes from the current accent
// colour each time it is drawn. Colours are 24-bit sRGB values 0xRRGGBB.
#include <cstdint>

namespace morva::app::model {

// The fallback accent when the system colour has no sRGB form.
inline constexpr uint32_t kFallbackAccent = 0x007AFF;

// Dark appearance: a fifth of the way to white; light: each channel × 0.82.
uint32_t accentEmphasisRule(uint32_t accent, bool dark);
// White on a dark accent (luminance up to 0.6), else each channel × 0.12
// with a floor of 8.
uint32_t accentContrastRule(uint32_t accent, bool dark);

}  // namespace morva::app::model
