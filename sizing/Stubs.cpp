// Placeholder until the sizing methods land: they size nothing.
#include "entry/LineSizer.h"
int LineSizer::ComputeEconomic() { return 0; }
double LineSizer::EconomicDiameter(double, double, double) { return 0; }
double LineSizer::ReynoldsNumber(double, double, double, double) { return 0; }
int LineSizer::IsTurbulent(double) { return 0; }
double LineSizer::Power(double, double) { return 0; }
int LineSizer::ComputePressureDrop() { return 0; }
double LineSizer::FrictionLossAllowance() { return 0; }
int LineSizer::ComputeVelocity() { return 0; }
void LineSizer::SizeByFluidType(COvStream*) {}
void LineSizer::SizeTwoPhase() {}
void LineSizer::SizeWater() {}
int LineSizer::ReportMissingDiameter() { return 0; }
void LineSizer::SizeLiquid() {}
void LineSizer::SizeSlurry() {}
void LineSizer::SizeVapor() {}
void LineSizer::SizeSteam() {}
