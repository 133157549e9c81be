// Resolves the plug-in's OpenGL functions by name, once per process, in the
// host's current context.
#pragma once

namespace fx {

// 0 when every function resolved and the context is OpenGL 4.1 or later,
// non-zero otherwise. After a complete load it answers 0 at once; after a
// failed one it tries again.
int loadGLFunctions();

// Forgets a load, so that a test can load again in a context of its own.
void forgetGLFunctions();

// One function's address, or null.
void* getGLProc(const char* name);

// Drivers answer 0, 1, 2, 3 or all bits set for functions they lack.
bool isMissingProcAnswer(const void* answer);

// The lookup order: the context's answer unless it is a "missing" value,
// else the fallback's. Split out so the rule can be tested with any answers.
void* chooseProc(void* contextAnswer, const char* name, void* (*fallback)(const char*));

}  // namespace fx
