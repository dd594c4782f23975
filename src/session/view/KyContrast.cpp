/*
 * Computes relative luminance and contrast ratios from sRGB channels and picks black or white text
 * by the higher ratio.
 */
#include "view/KyContrast.h"

#include <algorithm>
#include <cmath>

namespace {

double linear(double channel) {
  // Undoes the sRGB transfer curve: linear up to 0.04045, a 2.4 power above it.
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double KyRelativeLuminance(KyColor color) {
  return 0.2126 * linear(color.r) + 0.7152 * linear(color.g) + 0.0722 * linear(color.b);
}

double KyContrastRatio(KyColor a, KyColor b) {
  const double la = KyRelativeLuminance(a), lb = KyRelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

KyColor KyLegibleTextColor(KyColor background) {
  const KyColor black{0, 0, 0, 1}, white{1, 1, 1, 1};
  // A tie goes to black.
  return KyContrastRatio(black, background) >= KyContrastRatio(white, background) ? black : white;
}
