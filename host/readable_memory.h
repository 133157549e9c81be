// Whether the plug-in may read a few bytes at an address a host handed over
// where it cannot be sure the host meant an address at all (older kits pass
// some values by value where the standard passes a pointer). Asks the system
// rather than touching the memory, so an unmapped address answers false
// instead of ending the host.
#pragma once

#include <cstddef>

namespace ffgl {

// Copies `size` bytes from `from` into `to` when the system says they can be
// read; false, with `to` untouched, when they cannot.
bool readIfReadable(const void* from, void* to, std::size_t size);

}  // namespace ffgl
