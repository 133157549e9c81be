// The shape program's builds are shared by the instances that draw in one
// OpenGL context. A second instance then links nothing, and removing one of
// several deletes nothing: on a processor renderer freeing a build's compiled
// code costs a quarter to half a millisecond of the host's frame.
#pragma once

#include "effect/shape_programs.h"

namespace moravelle {

class ShapeProgramShare {
public:
    // The builds of the current context, made by the first instance there
    // (`made` then says so, for it to warm them up); null when they cannot be
    // built or stored. Where no context handle is known they are not shared.
    static ShapePrograms* acquire(bool& made);
    // Ends one instance's use; the last one deletes the builds, so its
    // context must be current.
    static void release(ShapePrograms* programs);
    // How many instances use the builds (0 for programs not from here).
    static int users(const ShapePrograms* programs);
};

}  // namespace moravelle
