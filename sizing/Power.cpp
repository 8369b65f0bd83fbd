// LineSizer::Power: base raised to an exponent through the decimal
// logarithm, shared by the economic correlations and the vapor/steam rules.
#include <cmath>

#include "entry/LineSizer.h"

namespace {

// ln 10 to ten significant digits (full precision 2.302585092994046). The
// shortened value is kept on purpose: diameters stay comparable with the
// ones stored by earlier runs. Power(10, 2) comes out about 1.2e-9 above 100.
constexpr double kLn10 = 2.302585093;

}  // namespace

// Power(b, p) = e^(ln10 * |p| * log10 b), or its reciprocal when p < 0.
// Fixed cases, tested in this order: p == 0 gives 1 (any b, 0 included);
// b == 0 with p < 0 gives 0; b == 1 gives exactly 1. A zero base with a
// positive exponent is defined as 0 (the limit e^-inf); it is answered
// directly, because log10(0) would raise FE_DIVBYZERO and stop a host that
// traps floating-point exceptions. A negative base has no real logarithm and
// gives NaN; the callers never pass one.
double LineSizer::Power(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (base == 0.0 && exponent < 0.0) return 0.0;
  if (base == 1.0) return 1.0;
  if (base == 0.0 && exponent > 0.0) return 0.0;
  const double magnitude = std::fabs(exponent);
  const double t = (kLn10 * magnitude) * std::log10(base);
  const double raised = std::exp(t);
  return exponent < 0.0 ? 1.0 / raised : raised;
}
