// The plug-in linked into a test or benchmark program: its entry points for
// the offline host, and the way to the effect object behind an instance, to hand
// it faces and a clock that is stepped by hand.
#pragma once

#include "effect/moravelle.h"
#include "host/ffgl.h"
#include "host/fx_instance.h"
#include "offline_host/ffgl_host.h"
#include "offline_host/gl_context.h"

extern "C" ffgl::FFMixed FF_CALL plugMain(ffgl::FFUInt32 code, ffgl::FFMixed input, ffgl::FFInstanceID instance);
extern "C" void FF_CALL SetLogCallback(FFGLLogFunction log);

// A clock that moves only when told to, shared by every instance of a test.
struct SteppedClock {
    static double now;
    static double read() { return now; }
};

inline Moravelle& effectOf(void* instance) {
    return dynamic_cast<Moravelle&>(static_cast<FxInstance*>(static_cast<CFFGLPlugin*>(instance))->effect());
}
