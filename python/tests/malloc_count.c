/* A malloc-counting shim for the Python allocation test, loaded with
 * LD_PRELOAD into one interpreter: every malloc, calloc, realloc and
 * aligned allocation of the process (Python's, numpy's, the module's C++
 * operator new) is counted and passed on to the C library's own functions.
 * The test reads the count through ctypes (tessivar_allocations). */
#define _GNU_SOURCE

static long g_count;

long tessivar_allocations(void) { return __atomic_load_n(&g_count, __ATOMIC_RELAXED); }

static void note_allocation(void) { __atomic_fetch_add(&g_count, 1, __ATOMIC_RELAXED); }

#include "malloc_wrappers.h"
