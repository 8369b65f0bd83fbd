// Shared pieces of the sizing rules; see SizingSupport.h.
#include "sizing/SizingSupport.h"

#include "host/unit32.h"

namespace tarnix::sizing {

void ReadNumber(COvItemObject* object, const char* valueName, const char* workingUnits,
                double& value, char* units, char* message) {
  if (object->GetValueWithInheritance(valueName, value, units, 0) != 0) {
    units_adjust(units, workingUnits, value, value, message, "", "b");
  }
}

bool DiameterFromVelocity(double gallonsPerMinute, double velocityFtS, double& diameterIn) {
  const double ratio = gallonsPerMinute / velocityFtS;
  if (!(ratio >= 0) || !std::isfinite(ratio)) return false;
  diameterIn = kGpmFpsDiameterFactor * std::sqrt(ratio);
  return true;
}

double StepDownDiameterIn(double diameterIn) {
  if (diameterIn > kStepDownLargeAboveIn) return diameterIn - kStepDownLargeIn;
  if (diameterIn > kStepDownSmallIn) return diameterIn - kStepDownSmallIn;
  return diameterIn;
}

double DesignVelocityFtS(LineSizer& sizer, const VelocityAnchors& anchors, double massFlowLbH) {
  const double slope = (std::log10(anchors.highVelocityFtS) - std::log10(anchors.lowVelocityFtS)) /
                       (std::log10(anchors.highFlowLbH) - std::log10(anchors.lowFlowLbH));
  const double logVelocity = slope * (std::log10(massFlowLbH) - std::log10(anchors.lowFlowLbH)) +
                             std::log10(anchors.lowVelocityFtS);
  return sizer.Power(10.0, logVelocity);
}

bool GatherBulkProperties(LineSizer& sizer, double& massFlowLbH, double& densityPcf,
                          double& viscosityCp) {
  if (sizer.line == nullptr || sizer.line->IsValid() == 0) return false;
  if (sizer.stream == nullptr && sizer.ResolveStream(sizer.line) == 0) return false;
  if (sizer.stream == nullptr || sizer.stream->IsValid() == 0) return false;
  if (sizer.GatherProperties(sizer.stream, massFlowLbH, densityPcf, viscosityCp) == 0) return false;
  return IsPositiveFinite(massFlowLbH) && IsPositiveFinite(densityPcf) &&
         IsPositiveFinite(viscosityCp);
}

}  // namespace tarnix::sizing
