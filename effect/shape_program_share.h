// The shape program's builds are shared by the instances that draw in one
// OpenGL context: a second instance links nothing, and removing one of
// several deletes nothing. The last instance out of a context deletes them;
// freeing their compiled code costs a processor renderer about half a
// millisecond of that removal (bench/deinstantiate_bench).
#pragma once

#include "effect/shape_programs.h"

namespace moravelle {

class ShapeProgramShare {
public:
    // The builds of the current context, made by its first instance (`made`
    // then says so, for it to warm them up); null when they cannot be built
    // or stored. Where no context handle is known they are not shared.
    static ShapePrograms* acquire(bool& made);
    // Ends one instance's use, with its context current.
    static void release(ShapePrograms* programs);
    // How many instances use the builds (0 for programs not from here).
    static int users(const ShapePrograms* programs);
};

}  // namespace moravelle
