// Threads of this process, for checking that workers start and end.
#pragma once

#include <dirent.h>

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
inline int settledThreadCount() {
    fx::joinStoppedThreads();
    return processThreadCount();
}
