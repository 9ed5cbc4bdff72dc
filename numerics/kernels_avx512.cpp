// The AVX-512 array kernels, eight doubles per vector. CMake compiles this unit with the flags of
// its instruction set; arrays.cpp calls it only where the processor runs them.
#define TELMAROK_LANES 8
#include "numerics/array_loops.h"

namespace telmarok {

extern const ArrayKernels AVX512_KERNELS = kernel_table("avx512");

}  // namespace telmarok
