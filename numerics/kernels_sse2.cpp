// The SSE2 array kernels, two doubles per vector. CMake compiles this unit with the flags of
// its instruction set; arrays.cpp calls it only where the processor runs them.
#define TELMAROK_LANES 2
#include "numerics/array_loops.h"

namespace telmarok {

extern const ArrayKernels SSE2_KERNELS = kernel_table("sse2");

}  // namespace telmarok
