#include "fx/module_thread.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace fx {

void ModuleThread::runTask(void* task) {
    Task* t = static_cast<Task*>(task);
    t->run();
    delete t;
}

#if defined(_WIN32)

namespace {

struct Start {
    void* task;
    HMODULE module;  // null when this code is part of the program itself
};

// The module's reference goes with the thread: FreeLibraryAndExitThread
// never returns into the code it may unmap.
DWORD WINAPI threadEntry(void* p) {
    const Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    ModuleThread::runTask(start.task);
    if (start.module) FreeLibraryAndExitThread(start.module, 0);
    return 0;
}

HMODULE referenceThisModule() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&threadEntry), &module))
        return nullptr;
    if (module == GetModuleHandleW(nullptr)) return nullptr;  // a program is never unloaded
    return module;
}

}  // namespace

bool ModuleThread::launch(Task* task) {
    if (started) std::terminate();
    Start* start = new (std::nothrow) Start{task, referenceThisModule()};
    HANDLE thread = start ? CreateThread(nullptr, 0, threadEntry, start, 0, nullptr) : nullptr;
    if (!thread) {
        if (start && start->module) FreeLibrary(start->module);  // the caller's code keeps it loaded
        delete start;
        delete task;
        return false;
    }
    native = reinterpret_cast<std::uintptr_t>(thread);
    started = true;
    return true;
}

void ModuleThread::join() {
    if (!started) return;
    const HANDLE thread = reinterpret_cast<HANDLE>(native);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    started = false;
}

void ModuleThread::letGo() {
    if (!started) return;
    CloseHandle(reinterpret_cast<HANDLE>(native));
    started = false;
}

#else

namespace {

// The module's reference is let go by the C library once the thread's entry
// has returned, as a thread-specific value's destructor: dlclose itself, so
// that no code of this module runs after it. (Its int result is ignored, as
// the C calling conventions allow.) One key for each load of the module.
pthread_key_t g_moduleKey;
pthread_once_t g_moduleKeyOnce = PTHREAD_ONCE_INIT;
bool g_haveModuleKey = false;

void makeModuleKey() {
    const auto destructor = reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&dlclose));
    g_haveModuleKey = pthread_key_create(&g_moduleKey, destructor) == 0;
}

struct KeyRelease {
    ~KeyRelease() {
        if (g_haveModuleKey) pthread_key_delete(g_moduleKey);
    }
} g_keyRelease;

struct Start {
    void* task;
    void* module;  // null when this code is part of the program itself
};

void* threadEntry(void* p) {
    const Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    if (start.module) pthread_setspecific(g_moduleKey, start.module);
    ModuleThread::runTask(start.task);
    return nullptr;
}

void* referenceThisModule() {
    pthread_once(&g_moduleKeyOnce, makeModuleKey);
    Dl_info info{};
    if (!g_haveModuleKey || !dladdr(reinterpret_cast<void*>(&threadEntry), &info) || !info.dli_fname) return nullptr;
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

}  // namespace

bool ModuleThread::launch(Task* task) {
    if (started) std::terminate();
    Start* start = new (std::nothrow) Start{task, referenceThisModule()};
    pthread_t thread{};
    if (!start || pthread_create(&thread, nullptr, threadEntry, start) != 0) {
        if (start && start->module) dlclose(start->module);  // the caller's code keeps it loaded
        delete start;
        delete task;
        return false;
    }
    native = static_cast<std::uintptr_t>(thread);
    started = true;
    return true;
}

void ModuleThread::join() {
    if (!started) return;
    pthread_join(static_cast<pthread_t>(native), nullptr);
    started = false;
}

void ModuleThread::letGo() {
    if (!started) return;
    pthread_detach(static_cast<pthread_t>(native));
    started = false;
}

#endif

}  // namespace fx
