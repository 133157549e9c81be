#include "fx/face/cnn/cpu.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

namespace fx::cnn {

// GCC's and Clang's run-time checks also test the OS's XSAVE support (XGETBV)
// before they report an AVX or AVX-512 feature, on Linux and on Windows alike.

bool cpuHasAvx2Fma() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

bool cpuHasAvx512() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    return cpuHasAvx2Fma() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
#else
    return false;
#endif
}

bool cpuHasAvxVnni() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Not every compiler's run-time check knows AVX-VNNI: CPUID leaf 7,
    // sub-leaf 1, EAX bit 4. The 256-bit registers it needs are those of AVX2.
    unsigned a = 0, b = 0, c = 0, d = 0;
    return cpuHasAvx2Fma() && __get_cpuid_count(7, 1, &a, &b, &c, &d) && (a & (1u << 4));
#else
    return false;
#endif
}

bool cpuHasAvx512Vnni() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    return cpuHasAvx512() && __builtin_cpu_supports("avx512vnni");
#else
    return false;
#endif
}

}  // namespace fx::cnn
