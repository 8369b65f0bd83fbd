// The economic line-sizing method: the optimum inside diameter from the
// stream's total mass flow, density and viscosity (turbulent correlation,
// replaced by the viscous one below Re 2100), with its Reynolds test.
#include <cmath>

#include "entry/LineSizer.h"
#include "host/unit32.h"
#include "sizing/SizingSupport.h"

namespace {

// Optimum economic pipe diameter, the relations of the plant-design texts
// (optimum-diameter charts for steel pipe, fitted as power laws):
//
//   turbulent (Re >= 2100):  D_opt = 3.9 * Q^0.45 * rho^0.13
//   viscous   (Re <  2100):  D_opt = 3.0 * Q^0.36 * mu^0.18
//
//   D_opt  optimum inside diameter          [in]
//   Q      volumetric flow                  [ft3/s]
//   rho    density                          [lb/ft3]
//   mu     viscosity                        [cP]
//
// Range: the fits cover ordinary steel process piping, about 1 to 20 in;
// outside it they extrapolate. The turbulent form is evaluated first and its
// diameter gives the Reynolds number that decides between the two.
// Worked example: W = 36000 lb/h of water (rho 62.4 lb/ft3, mu 1 cP):
// Q = 0.160 ft3/s, D = 2.93 in, V = 3.43 ft/s, Re = 7.8e4 -> turbulent, 2.93 in.
// W = 1000 lb/h, rho 60, mu 1000 cP: turbulent D = 0.591 in gives Re = 10.7,
// so the viscous form applies: 1.50 in.
constexpr double kTurbulentFactor = 3.9;
constexpr double kTurbulentFlowExponent = 0.45;
constexpr double kTurbulentDensityExponent = 0.13;
constexpr double kViscousFactor = 3.0;
constexpr double kViscousFlowExponent = 0.36;
constexpr double kViscousViscosityExponent = 0.18;

// Mean velocity V = Q / (pi D^2 / 4) = (Q / D^2) * 4/pi. The factor is kept
// as stored (1.273239544731026, a little below 4/pi = 1.2732395447351628)
// so that results stay comparable with earlier ones.
constexpr double kVelocityFactor = 1.273239544731026;

// Transition Reynolds number of pipe flow; 2100 itself counts as turbulent.
constexpr double kTurbulentReynolds = 2100.0;

}  // namespace

int LineSizer::ComputeEconomic() {
  if (diameter > 0) return 1;
  double massFlowLbH = 0;
  double densityPcf = 0;
  double viscosityCp = 0;
  if (!tarnix::sizing::GatherBulkProperties(*this, massFlowLbH, densityPcf, viscosityCp)) {
    return 0;
  }

  diameter = EconomicDiameter(massFlowLbH, densityPcf, viscosityCp);
  StoreDiameterUnits(kUnitsDiameter);
  return diameter > 0 ? 1 : 0;
}

// massFlow [lb/h], density [lb/ft3], viscosity [cP] -> diameter [in], or 0.
// Every conversion works in place; the one message buffer is never read.
double LineSizer::EconomicDiameter(double massFlow, double density, double viscosity) {
  double flow = 0;  // ft3/h, then ft3/s
  double diameterWork = 0;
  double velocity = 0;
  double reynolds = 0;
  char message[kOvTextSize] = {};

  if (density > 0) flow = massFlow / density;  // ft3/h
  units_adjust("CFH", "CFS", flow, flow, message, "", "b");

  diameterWork = (kTurbulentFactor * Power(flow, kTurbulentFlowExponent)) *
                 Power(density, kTurbulentDensityExponent);  // in
  if (!(diameterWork > 0) || !std::isfinite(diameterWork)) return 0;

  // Reynolds number in consistent units: ft, ft/h, lb/ft3, lb/(ft h).
  units_adjust("INCHES", "FEET", diameterWork, diameterWork, message, "", "b");
  units_adjust("CFS", "CFH", flow, flow, message, "", "b");
  units_adjust("CPOISE", "LB/FT/H", viscosity, viscosity, message, "", "b");
  velocity = (flow / (diameterWork * diameterWork)) * kVelocityFactor;  // ft/h
  if (diameterWork != 0 && velocity != 0 && density != 0 && viscosity != 0) {
    reynolds = ReynoldsNumber(diameterWork, velocity, density, viscosity);
  }
  units_adjust("FEET", "INCHES", diameterWork, diameterWork, message, "", "b");
  units_adjust("CFH", "CFS", flow, flow, message, "", "b");
  units_adjust("LB/FT/H", "CPOISE", viscosity, viscosity, message, "", "b");

  if (IsTurbulent(reynolds) == 0) {
    diameterWork = (kViscousFactor * Power(flow, kViscousFlowExponent)) *
                   Power(viscosity, kViscousViscosityExponent);  // in
  }
  if (!(diameterWork > 0) || !std::isfinite(diameterWork)) return 0;

  diameter = diameterWork;
  return diameterWork;
}

// Re = D V rho / mu, with D [ft], V [ft/h], rho [lb/ft3], mu [lb/(ft h)];
// 0 when mu is not positive. Water at 3.43 ft/s in a 2.93 in pipe: 7.8e4.
double LineSizer::ReynoldsNumber(double diameterFt, double velocityFtH, double densityPcf,
                                 double viscosityLbFtH) {
  if (!(viscosityLbFtH > 0)) return 0;
  return ((diameterFt * velocityFtH) * densityPcf) / viscosityLbFtH;
}

int LineSizer::IsTurbulent(double reynoldsNumber) {
  return reynoldsNumber >= kTurbulentReynolds ? 1 : 0;
}
