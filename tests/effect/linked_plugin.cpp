/*
 * Holds the one clock value that all instances share.
 */
#include "tests/effect/linked_plugin.h"

double SteppedClock::now = 100.0;
