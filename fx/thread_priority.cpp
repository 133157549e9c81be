#include "fx/thread_priority.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <pthread.h>
#include <sys/qos.h>
#else
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fx::platform {

#if defined(_WIN32)

void lowerThisThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE); }

#elif defined(__APPLE__)

void lowerThisThreadPriority() { pthread_set_qos_class_self_np(QOS_CLASS_BACKGROUND, 0); }

#else

// Linux schedules each thread on its own, named by its thread id. A lower
// nice value alone was not enough: a waking rendering thread did not preempt
// a loading thread at nice 19 soon enough to keep the frame's time.
void lowerThisThreadPriority() {
    const auto thread = static_cast<pid_t>(syscall(SYS_gettid));
    sched_param param{};
    param.sched_priority = 0;
    if (sched_setscheduler(thread, SCHED_IDLE, &param) == 0) return;
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno != 0) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(thread), now + 5 > 19 ? 19 : now + 5);
}

#endif

}  // namespace fx::platform
