#include "host/readable_memory.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach/mach.h>
#include <mach/mach_vm.h>
#else
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace ffgl {

#if defined(_WIN32)

bool readIfReadable(const void* from, void* to, std::size_t size) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(from, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT) return false;
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if ((info.Protect & kReadable) == 0 || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return false;
    const auto* begin = static_cast<const char*>(from);
    const auto* end = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    if (begin + size > end) return false;  // the rest lies in another region; not asked about here
    std::memcpy(to, from, size);
    return true;
}

#elif defined(__APPLE__)

bool readIfReadable(const void* from, void* to, std::size_t size) {
    mach_vm_size_t got = 0;
    return mach_vm_read_overwrite(mach_task_self(), reinterpret_cast<mach_vm_address_t>(from), size,
                                  reinterpret_cast<mach_vm_address_t>(to), &got) == KERN_SUCCESS &&
           got == size;
}

#else

// The kernel copies for us and answers EFAULT for memory that is not there.
// Where a sandbox forbids the call, the host is trusted as before.
bool readIfReadable(const void* from, void* to, std::size_t size) {
    iovec local{to, size};
    iovec remote{const_cast<void*>(from), size};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got == static_cast<ssize_t>(size)) return true;
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
        std::memcpy(to, from, size);
        return true;
    }
    return false;
}

#endif

}  // namespace ffgl
