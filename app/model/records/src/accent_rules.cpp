#include "morva/app/model/records/accent_rules.h"

#include <algorithm>
#include <cmath>

namespace morva::app::model {
namespace {

template <class F>
uint32_t per_channel(uint32_t c, F f) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    double v = f(static_cast<double>((c >> shift) & 0xFF));
    auto channel = static_cast<uint32_t>(std::clamp(std::round(v), 0.0, 255.0));
    out |= channel << shift;
  }
  return out;
}

uint32_t scale(uint32_t c, double f, double floor) {
  return per_channel(c, [&](double v) { return std::clamp(f * v, floor, 255.0); });
}

}  // namespace

uint32_t accentEmphasisRule(uint32_t accent, bool dark) {
  if (dark) return per_channel(accent, [](double v) { return v + 0.2 * (255.0 - v); });
  return scale(accent, 0.82, 0);
}

uint32_t accentContrastRule(uint32_t accent, bool) {
  double r = ((accent >> 16) & 0xFF) / 255.0;
  double g = ((accent >> 8) & 0xFF) / 255.0;
  double b = (accent & 0xFF) / 255.0;
  double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  if (luminance > 0.6) return scale(accent, 0.12, 8);
  return 0xFFFFFF;
}

}  // namespace morva::app::model
