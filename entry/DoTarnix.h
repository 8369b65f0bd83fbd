// The module's only export, found by the host by its plain name.
#ifndef TARNIX_ENTRY_DOTARNIX_H
#define TARNIX_ENTRY_DOTARNIX_H

#include "host/ovobjects.h"

#define TARNIX_EXPORT __attribute__((visibility("default")))

// Sizes one line: computes its inside diameter by the named method, rounds
// it up to a size of the host's pipe table and writes it to the line as
// "Diameter". Answers 1 when a positive table size was written.
extern "C" TARNIX_EXPORT int DoTarnix(COvProject* project, COvSimCase* simCase, COvStream* line,
                                      char* methodName);

// The signature the host looks up with dlsym.
using DoTarnixFunction = int (*)(COvProject*, COvSimCase*, COvStream*, char*);

#endif  // TARNIX_ENTRY_DOTARNIX_H
