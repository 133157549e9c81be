// The one place that knows how each platform hands out OpenGL entry points.
#pragma once

namespace fx::platform {

// The current context's own lookup (wglGetProcAddress, eglGetProcAddress or
// glXGetProcAddressARB). May answer a driver's "not here" value; the loader
// filters those.
void* contextProcAddress(const char* name);

// The current context's handle (wglGetCurrentContext, CGLGetCurrentContext,
// eglGetCurrentContext or glXGetCurrentContext), or null when none is known.
// Objects made in it may be shared by everything that draws in it.
void* currentContext();

// The system OpenGL library's export of the name ("opengl32.dll",
// libOpenGL.so.0, the OpenGL framework), or null.
void* systemLibraryProc(const char* name);

}  // namespace fx::platform
