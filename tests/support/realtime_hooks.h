// SPDX-License-Identifier: MIT
// Replaces every allocation function and the mutex lock of the process, so that a real-time
// test can count what a stretch of audio processing calls. Include it in exactly one source
// file of a test binary: it defines the process-wide operators.
//
// While tCounting is set on a thread, that thread's allocations and frees add to gAllocations
// and its mutex locks to gLocks. gFailBufferAllocations makes callocs of audio buffers
// (64 KiB and more) and nothrow array allocations fail, for an effect's answer to a failed buffer
// allocation. Each binary that includes it also gets the test below, which shows the hooks are in
// place there.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}

namespace {

thread_local bool tCounting = false;
std::atomic<long> gAllocations{0};
std::atomic<long> gLocks{0};
std::atomic<bool> gFailBufferAllocations{false};
constexpr size_t kBufferBytes = 64 * 1024; // a calloc this large is an audio buffer

inline void note() {
    if (tCounting) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    }
}

void* allocate(size_t size) {
    note();
    void* p = __libc_malloc(size ? size : 1);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

using LockFn = int (*)(pthread_mutex_t*);
LockFn realLock() {
    static const LockFn fn = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}
// Resolved before any test runs, so that the first counted lock does not look it up.
const LockFn gRealLockResolved = realLock();

} // namespace

extern "C" void* malloc(size_t size) {
    note();
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
    note();
    if (gFailBufferAllocations.load() && size != 0 && n >= kBufferBytes / size) {
        return nullptr;
    }
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
    note();
    return __libc_realloc(p, size);
}
extern "C" void free(void* p) {
    note();
    __libc_free(p);
}
extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    if (tCounting) {
        gLocks.fetch_add(1, std::memory_order_relaxed);
    }
    return realLock()(m);
}

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    note();
    return __libc_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    note();
    if (gFailBufferAllocations.load()) {
        return nullptr;
    }
    return __libc_malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    note();
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    note();
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept {
    note();
    __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept {
    note();
    __libc_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    note();
    __libc_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    note();
    __libc_free(p);
}

namespace {

TEST(RealTimeHooks, TheCountersSeeAllocationsAndLocks) {
    gAllocations = 0;
    gLocks = 0;
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    tCounting = true;
    void* p = std::malloc(16);
    std::free(p);
    int* q = new int(3);
    delete q;
    pthread_mutex_lock(&m);
    pthread_mutex_unlock(&m);
    tCounting = false;
    EXPECT_EQ(4, gAllocations.load());
    EXPECT_EQ(1, gLocks.load());
}

} // namespace
