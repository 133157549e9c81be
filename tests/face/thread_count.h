// Threads of this process, for checking that workers start and end.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

#include "fx/thread_reaper.h"

inline int processThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Threads once every stopped worker has been joined, and the reaper with them.
// A joined thread can still be listed for a moment while the kernel finishes
// ending it: the count is taken once it reads the same 5 ms apart.
inline int settledThreadCount() {
    fx::joinStoppedThreads();
    int n = processThreadCount();
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int again = processThreadCount();
        if (again == n) break;
        n = again;
    }
    return n;
}
