// Placeholder until the stream operations land.
#include "entry/LineSizer.h"
int LineSizer::ResolveStream(COvStream*) { return 0; }
int LineSizer::DetectStreamClass(const char*) { return 0; }
int LineSizer::GatherProperties(COvItemObject*, double&, double&, double&) { return 0; }
int LineSizer::ClassifyFluid() { return 0; }
