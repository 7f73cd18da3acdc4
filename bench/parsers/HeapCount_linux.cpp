#include "HeapCount.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// glibc lets a program replace malloc and its kin; these count what each
// block really takes (malloc_usable_size) and hand the work to glibc's own.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void Took(void *p) {
    if (!p)
        return;
    const std::int64_t now = live += std::int64_t(malloc_usable_size(p));
    std::int64_t high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
}

void Gave(void *p) {
    if (p)
        live -= std::int64_t(malloc_usable_size(p));
}

} // namespace

std::int64_t HeapLive() {
    return live;
}
void ResetHeapPeak() {
    peak = live.load();
}
std::int64_t HeapPeak() {
    return peak;
}

extern "C" {

void *malloc(size_t n) {
    void *p = __libc_malloc(n);
    Took(p);
    return p;
}

void *calloc(size_t count, size_t n) {
    void *p = __libc_calloc(count, n);
    Took(p);
    return p;
}

void *realloc(void *old, size_t n) {
    const std::int64_t before = old ? std::int64_t(malloc_usable_size(old)) : 0;
    void *p = __libc_realloc(old, n);
    if (p || n == 0) {
        live -= before;
        Took(p);
    }
    return p;
}

void *memalign(size_t alignment, size_t n) {
    void *p = __libc_memalign(alignment, n);
    Took(p);
    return p;
}

void *aligned_alloc(size_t alignment, size_t n) {
    return memalign(alignment, n);
}

int posix_memalign(void **out, size_t alignment, size_t n) {
    void *p = memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void free(void *p) {
    Gave(p);
    __libc_free(p);
}

} // extern "C"
