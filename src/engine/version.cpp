/*
 * Returns the CE_VERSION constant through the C interface, touching no state.
 */
#include "tessivar.h"

int32_t CE_GetVersion(void) { return CE_VERSION; }
