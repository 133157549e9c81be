#include "fx/face/cnn/cpu.h"

namespace fx::cnn {

bool cpuHasAvx2Fma() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // GCC's and Clang's run-time check also tests the OS's XSAVE support (XGETBV)
    // before it reports an AVX feature, on Linux and on Windows alike.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

}  // namespace fx::cnn
