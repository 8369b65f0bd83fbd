// Placeholder until the table operations land.
#include "entry/LineSizer.h"
struct LineSizer::TableAccess {};
int LineSizer::OpenPropertyDatabase(TableAccess&) { return 0; }
int LineSizer::LoadPropertyTable(TableAccess&, const char*) { return 0; }
int LineSizer::LookupVelocity(const char*, double, double&) { return 0; }
int LineSizer::RoundToStandardSize(double&, char*) { return 0; }
