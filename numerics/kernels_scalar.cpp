// The scalar array kernels: loops over the double instantiation of the formulas, for targets
// without vector kernels and as the reference path of the tests.
#include "numerics/array_loops.h"

namespace telmarok {

extern const ArrayKernels SCALAR_KERNELS = kernel_table("scalar");

}  // namespace telmarok
