// The shape program's builds are shared by the instances that draw in one
// OpenGL context. A second instance then links nothing, and removing one of
// several deletes nothing: on a processor renderer freeing a build's compiled
// code costs a quarter to half a millisecond of the host's frame.
//
// When the last instance of a context goes, its builds stay in the context
// for the next one (adding the effect again then links nothing either) and
// are deleted when the host ends the plug-in (code 2) with that context
// current; otherwise they go with the context. They are labelled, and reused
// only while every one still is a program of the current context under its
// label: a context made after another was destroyed may get the same handle
// and the same program names for programs of its own. Where the context
// cannot label objects, the last instance out deletes the builds.
#pragma once

#include "effect/shape_programs.h"

namespace moravelle {

class ShapeProgramShare {
public:
    // The builds of the current context, made by the first instance there
    // (`made` then says so, for it to warm them up); null when they cannot be
    // built or stored. Where no context handle is known they are not shared.
    static ShapePrograms* acquire(bool& made);
    // Ends one instance's use, with its context current; the builds are kept
    // or deleted as above.
    static void release(ShapePrograms* programs);
    // Deletes the kept builds of the current context and forgets those of
    // every other context; builds still in use are left alone.
    static void releaseKept();
    // How many instances use the builds (0 for programs not from here).
    static int users(const ShapePrograms* programs);
    // Whether the current context holds builds that no instance uses.
    static bool keepsBuildsHere();
};

}  // namespace moravelle
