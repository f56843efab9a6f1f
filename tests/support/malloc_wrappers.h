/* The C library's malloc family replaced by counting forms that hand over to
 * glibc's own allocator (__libc_*). Include it once, in one file of a
 * program or of a preloaded shim, after defining
 *
 *     static void note_allocation(void);   (C)  or  in an anonymous namespace (C++)
 *
 * which is called for every allocation: malloc, calloc, realloc (unless it
 * only frees), memalign, aligned_alloc and posix_memalign. free is passed
 * through. Not for sanitized builds, whose runtime owns malloc.
 * Used by the engine's, the element's and the Python module's allocation
 * tests. */
#ifndef TESSIVAR_TESTS_MALLOC_WRAPPERS_H
#define TESSIVAR_TESTS_MALLOC_WRAPPERS_H

#include <errno.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    note_allocation();
    return __libc_malloc(n);
}

void* calloc(size_t n, size_t size) {
    note_allocation();
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t n) {
    if (n || !p) note_allocation();
    return __libc_realloc(p, n);
}

void free(void* p) { __libc_free(p); }

void* memalign(size_t align, size_t n) {
    note_allocation();
    return __libc_memalign(align, n);
}

void* aligned_alloc(size_t align, size_t n) {
    note_allocation();
    return __libc_memalign(align, n);
}

int posix_memalign(void** out, size_t align, size_t n) {
    if (align < sizeof(void*) || (align & (align - 1))) return EINVAL;
    note_allocation();
    void* p = __libc_memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* TESSIVAR_TESTS_MALLOC_WRAPPERS_H */
