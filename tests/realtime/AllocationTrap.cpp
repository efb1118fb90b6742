// Allocation trap of the test binaries that run the audio callback: any operator new or delete,
// and any malloc, calloc, realloc or free, made while the calling thread is inside the audio
// callback (RealtimeCheck::Scope) aborts the process with a message. Without sanitizers the C
// allocator is replaced here; with them (the CI build) the sanitizer keeps its allocator and calls
// the hooks installed here on every allocation and release. Every engine test, on synthetic blocks
// or on the sound server, runs under it: link the kelmora_allocation_trap target.
#include "AllocationTrap.h"
#include "audio/RealtimeCheck.h"

#include <cstdlib>
#include <new>
#include <unistd.h>

namespace {

[[noreturn]] void trapped(const char* what) {
    static const char prefix[] = "allocation trap: ";
    static const char suffix[] = " inside the audio callback\n";
    [[maybe_unused]] ssize_t n = write(2, prefix, sizeof prefix - 1);
    std::size_t len = 0;
    while (what[len]) ++len;
    n = write(2, what, len);
    n = write(2, suffix, sizeof suffix - 1);
    std::abort();
}

inline void check(const char* what) {
    if (RealtimeCheck::inAudioCallback()) trapped(what);
}

void* allocate(std::size_t size) {
    check("operator new");
    if (size == 0) size = 1;
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    check("operator new");
    const auto a = static_cast<std::size_t>(align);
    const std::size_t rounded = ((size ? size : 1) + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded)) return p;
    throw std::bad_alloc();
}

void release(void* p) {
    if (!p) return;
    check("operator delete");
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, a);
    } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, a);
    } catch (...) { return nullptr; }
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

#if defined(KELMORA_SANITIZED)
// The sanitizers bring their own allocator and must keep it; they report to these hooks instead.
// The hooks cannot tell malloc from calloc or realloc, nor a release from free or delete.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));

namespace {
void onMalloc(const volatile void*, std::size_t) { check("malloc"); }
void onFree(const volatile void* p) {
    if (p) check("free");
}
const int installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}  // namespace

namespace kelmora::test {
bool allocationTrapCoversMalloc() { return installed != 0; }
}  // namespace kelmora::test
#else
// The C allocator too.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    check("malloc");
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    check("calloc");
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    check("realloc");
    return __libc_realloc(p, size);
}
void free(void* p) {
    if (p) check("free");
    __libc_free(p);
}
}

namespace kelmora::test {
bool allocationTrapCoversMalloc() { return true; }
}  // namespace kelmora::test
#endif
