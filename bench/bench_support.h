// What the detector's benchmarks measure with: the process's allocations and
// the median of a series.
#pragma once

#include <vector>

namespace bench {

// Every allocation the program has made so far (the program's operator new
// counts them), to show that a call allocates nothing in a steady state.
long allocationsSoFar();

double median(std::vector<double> values);

}  // namespace bench
