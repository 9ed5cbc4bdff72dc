// The AVX2 array kernels, four doubles per vector. CMake compiles this unit with the flags of
// its instruction set; arrays.cpp calls it only where the processor runs them.
#define TELMAROK_LANES 4
#include "numerics/array_loops.h"

namespace telmarok {

extern const ArrayKernels AVX2_KERNELS = kernel_table("avx2");

}  // namespace telmarok
