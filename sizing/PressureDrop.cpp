// The pressure-drop line-sizing method: the inside diameter at which the
// frictional loss equals the project's allowance per 100 ft of pipe.
#include <cmath>

#include "entry/LineSizer.h"
#include "host/unit32.h"
#include "sizing/SizingSupport.h"

namespace {

// Frictional loss of turbulent pipe flow, a Darcy relation with a power-law
// (Blasius-type) friction factor f ~ Re^-0.2, written in plant units:
//
//   dP100 = W^1.8 * mu^0.2 / (20000 * rho * d^4.8)
//   =>  d = (W^1.8 * mu^0.2 / (20000 * rho * dP100))^0.2083
//
//   dP100  frictional loss per 100 ft of pipe  [psi]
//   W      mass flow                           [lb/h]
//   mu     viscosity                           [cP]
//   rho    density                             [lb/ft3]
//   d      inside diameter                     [in]
//
// Range: turbulent flow in commercial steel pipe (Re about 4e3 to 1e6),
// where the power-law friction factor follows the smooth-pipe curve.
// The outer exponent is the stored 0.2083, not 1/4.8 = 0.208333...
// Example: W = 36000 lb/h, rho 62.4 lb/ft3, mu 1 cP, 1 psi/100 ft: 2.74 in;
// 0.5 psi/100 ft: 3.17 in.
constexpr double kMassFlowExponent = 1.8;
constexpr double kViscosityExponent = 0.2;
constexpr double kDenominatorFactor = 20000.0;
constexpr double kDiameterExponent = 0.2083;

constexpr const char* kAllowanceName =
    "Frictional Pressure loss / 100 equivalent feet (30 meters) of pipe";

}  // namespace

int LineSizer::ComputePressureDrop() {
  if (diameter > 0) return 1;
  double massFlowLbH = 0;
  double densityPcf = 0;
  double viscosityCp = 0;
  if (!tarnix::sizing::GatherBulkProperties(*this, massFlowLbH, densityPcf, viscosityCp)) {
    return 0;
  }

  const double allowancePsi = FrictionLossAllowance();
  if (!(allowancePsi > 0)) return 0;

  const double a = std::pow(massFlowLbH, kMassFlowExponent);
  const double b = std::pow(viscosityCp, kViscosityExponent);
  const double n = a * b;
  const double m = (kDenominatorFactor * densityPcf) * allowancePsi;
  const double diameterIn = std::pow(n / m, kDiameterExponent);
  // Extreme but finite inputs can overflow (W^1.8 beyond the double range):
  // a non-finite diameter must not reach the line, so fail with nothing written.
  if (!std::isfinite(diameterIn)) return 0;

  diameter = diameterIn;
  StoreDiameterUnits(kUnitsDiameter);
  return diameter > 0 ? 1 : 0;
}

// The project's allowance in psi per 100 ft (per 30 m in metric projects:
// only the pressure unit is converted, the length basis is the one the value
// names). 0 when the configuration or the value is missing; a value that is
// not positive is answered as read, a positive one without units is psi.
double LineSizer::FrictionLossAllowance() {
  COvProjectConfig config(project, kClassProjectConfig, nullptr, 0);
  if (config.IsValid() == 0) return 0;
  double value = 0;
  char units[kOvConfigUnitsSize] = {};
  config.GetValue(kAllowanceName, value, units);
  if (value > 0 && units[0] != '\0') {
    char message[kOvConfigUnitsSize] = {};
    units_adjust(units, "PSI", value, value, message, "", "b");
  }
  return value;
}
