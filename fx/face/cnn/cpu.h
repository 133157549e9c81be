// Processor feature queries: the one platform-specific file of the detector.
#pragma once

namespace fx::cnn {

// True when the processor has AVX2 and FMA and the operating system saves the
// 256-bit registers across thread switches.
bool cpuHasAvx2Fma();

// True when the processor has AVX-512 F, VL, BW and DQ (with AVX2 and FMA) and
// the operating system saves the 512-bit registers and mask registers.
bool cpuHasAvx512();

}  // namespace fx::cnn
