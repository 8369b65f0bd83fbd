// Placeholder until the calculator lands.
#include "entry/LineSizer.h"
LineSizer::LineSizer(COvProject* p, COvSimCase* s, COvStream* l, const char*, const char*,
                     std::int32_t f)
    : project(p), simCase(s), line(l), stream(nullptr), method(SIZING_ECONOMIC), fluidType(f),
      sizeSeries(SIZES_STANDARD), diameter(0), diameterUnits(nullptr), label(nullptr) {}
LineSizer::~LineSizer() {}
int LineSizer::Init() { return 1; }
void LineSizer::SelectMethod(const char*) {}
int LineSizer::Compute() { return 0; }
int LineSizer::GetDiameter(double& d, char* u) { d = diameter; u[0] = 0; return 1; }
int LineSizer::SetSizeSeries(std::int32_t) { return 0; }
int LineSizer::SetFluidType(std::int32_t) { return 0; }
int LineSizer::SetDiameter(double, const char*) { return 0; }
int LineSizer::ComputeLength() { return 0; }
void LineSizer::StoreDiameterUnits(const char*) {}
