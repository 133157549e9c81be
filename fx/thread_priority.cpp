#include "fx/thread_priority.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <pthread.h>
#include <sys/qos.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fx::platform {

#if defined(_WIN32)

void lowerThisThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST); }

#elif defined(__APPLE__)

void lowerThisThreadPriority() { pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0); }

#else

// Linux keeps a nice value for each thread, named by its thread id.
void lowerThisThreadPriority() {
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return;
    setpriority(PRIO_PROCESS, thread, now + 10 > 19 ? 19 : now + 10);
}

#endif

}  // namespace fx::platform
