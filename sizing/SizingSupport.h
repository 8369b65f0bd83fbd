// Pieces shared by the sizing methods and rules of sizing/: the value read
// pattern, the finite-number test, the diameter from flow and design
// velocity, the liquid step-down and the vapor/steam velocity correlation.
// Internal to sizing/ (and its tests); nothing else includes it.
#ifndef TARNIX_SIZING_SIZINGSUPPORT_H
#define TARNIX_SIZING_SIZINGSUPPORT_H

#include <cmath>

#include "entry/LineSizer.h"

namespace tarnix::sizing {

inline bool IsPositiveFinite(double value) { return value > 0 && std::isfinite(value); }

// The bulk properties the economic and pressure-drop methods size from:
// resolves the line's stream once per LineSizer, then gathers its total
// mass flow [lb/h], density [lb/ft3] and viscosity [cP]. False when the
// line or its stream is not usable, the gathering fails, or a value is not
// a positive finite number: both correlations take logarithms or powers of
// all three, so such a value has no meaningful diameter (a NaN one would be
// rounded up to the largest pipe) and the method fails with nothing written.
bool GatherBulkProperties(LineSizer& sizer, double& massFlowLbH, double& densityPcf,
                          double& viscosityCp);

// Reads a number of `object` (along its parent chain) and, only when the
// read succeeded, converts it in place from the units the host returned to
// `workingUnits`. A failed read leaves `value` as it was. `units` and
// `message` are kOvTextSize buffers of the caller; the units buffer may be
// shared by several reads.
void ReadNumber(COvItemObject* object, const char* valueName, const char* workingUnits,
                double& value, char* units, char* message);

// Pipe inside diameter for a volumetric flow at a design velocity:
//
//   d = 0.6384 * sqrt(Q / v)
//
//   d  inside diameter       [in]
//   Q  volumetric flow       [US gal/min]
//   v  design velocity       [ft/s]
//
// From continuity, v = Q / A with A = pi d^2 / 4: 1 gal/min = 231 in3 / 60 s,
// so d^2 = (4 / pi) * (231 / 60) / 12 * Q / v = 0.4085 Q / v, and
// 0.6384 = sqrt(0.4085) as the stored tables were built with it.
// Example: 100 gal/min at 5 ft/s gives 0.6384 * sqrt(20) = 2.86 in.
// Answers false, computing nothing, when Q / v is negative, NaN or infinite:
// such a diameter must never reach the line (and sqrt of a negative number
// would raise FE_INVALID).
inline constexpr double kGpmFpsDiameterFactor = 0.6384;
bool DiameterFromVelocity(double gallonsPerMinute, double velocityFtS, double& diameterIn);

// The liquid and slurry rules step their diameter down before the rounding
// takes it up to a table size, so that the chosen pipe is the nearest one
// rather than always the next larger: above 4.0 in by 1.0 in, else above
// 0.25 in by 0.25 in, else unchanged. 4.0 -> 3.75, 4.01 -> 3.01, 0.3 -> 0.05.
inline constexpr double kStepDownLargeAboveIn = 4.0;
inline constexpr double kStepDownLargeIn = 1.0;
inline constexpr double kStepDownSmallIn = 0.25;  // threshold and step
double StepDownDiameterIn(double diameterIn);

// Two anchor points of a design-velocity line in log-log coordinates.
struct VelocityAnchors {
  double lowFlowLbH;
  double lowVelocityFtS;
  double highFlowLbH;
  double highVelocityFtS;
};
// Process vapor: 30 ft/s at 1e5 lb/h rising to 100 ft/s at 1e7 lb/h.
inline constexpr VelocityAnchors kVaporAnchors{100000.0, 30.0, 10000000.0, 100.0};
// Steam: 20 ft/s at 1e4 lb/h rising to 100 ft/s at 1e6 lb/h.
inline constexpr VelocityAnchors kSteamAnchors{10000.0, 20.0, 1000000.0, 100.0};

// Design velocity [ft/s] for a mass flow [lb/h] between the anchors, by
// log-log interpolation:
//
//   log10 v = s (log10 m - log10 F1) + log10 V1,
//   s = (log10 V2 - log10 V1) / (log10 F2 - log10 F1),
//
// that is v = V1 (m / F1)^s, so F1 gives V1 and F2 gives V2; s is 0.261 for
// vapor and 0.349 for steam. The callers hold m within [F1, F2] first.
// Example: vapor at 1e6 lb/h: log10 v = 1.74, v = 54.8 ft/s. 10^L is taken
// with LineSizer::Power, as the stored results were.
double DesignVelocityFtS(LineSizer& sizer, const VelocityAnchors& anchors, double massFlowLbH);

}  // namespace tarnix::sizing

#endif  // TARNIX_SIZING_SIZINGSUPPORT_H
