/* Must not compile: proves the header's layout checks stop a build. */
#include "tessivar.h"

CE_STATIC_ASSERT(sizeof(CE_MemTab) == 25, "deliberately wrong layout");
