/* A malloc-counting shim for the Python allocation test, loaded with
 * LD_PRELOAD into one interpreter: every malloc, calloc, realloc and
 * aligned allocation of the process (Python's, numpy's, the module's C++
 * operator new) is counted and passed on to the C library's own functions.
 * The test reads the count through ctypes (tessivar_allocations). */
#define _GNU_SOURCE
#include <stddef.h>
#include <errno.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void __libc_free(void*);

static long g_count;

long tessivar_allocations(void) { return __atomic_load_n(&g_count, __ATOMIC_RELAXED); }

static void counted(void) { __atomic_fetch_add(&g_count, 1, __ATOMIC_RELAXED); }

void* malloc(size_t n) {
    counted();
    return __libc_malloc(n);
}

void* calloc(size_t n, size_t size) {
    counted();
    return __libc_calloc(n, size);
}

/* A realloc is counted as an allocation unless it only frees. */
void* realloc(void* p, size_t n) {
    if (n || !p) counted();
    return __libc_realloc(p, n);
}

void free(void* p) { __libc_free(p); }

void* memalign(size_t align, size_t n) {
    counted();
    return __libc_memalign(align, n);
}

void* aligned_alloc(size_t align, size_t n) {
    counted();
    return __libc_memalign(align, n);
}

int posix_memalign(void** out, size_t align, size_t n) {
    if (align < sizeof(void*) || (align & (align - 1))) return EINVAL;
    counted();
    void* p = __libc_memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
