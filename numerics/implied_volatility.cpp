#include "numerics/telmarok.h"
