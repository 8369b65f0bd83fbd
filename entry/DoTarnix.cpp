// Placeholder until the entry point lands.
#include "entry/DoTarnix.h"
extern "C" TARNIX_EXPORT int DoTarnix(COvProject*, COvSimCase*, COvStream*, char*) { return 0; }
