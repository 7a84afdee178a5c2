#pragma once

// The processor's and the compiler's features the code takes where they are
// there, each decided here once, with why; no other file looks at the
// compilers' own macros. Each is a plain 0 or 1 (or a macro that does
// nothing without the feature), tested as `#if PM_HAS_SSE2`.

// SSE2, 16 bytes at a time: every x86-64 processor has it, and GCC and clang
// say so with __SSE2__ (MSVC only with _M_X64). The 64-bit moves out of a
// vector register (_mm_cvtsi128_si64) exist on x86-64 alone, so a 32-bit x86
// build takes the eight-byte words even where it has SSE2.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#define PM_HAS_SSE2 1
#else
#define PM_HAS_SSE2 0
#endif

// AVX2, 32 bytes at a time, is not in every x86-64 processor: a build for
// any of them compiles its paths as functions of their own for AVX2 alone
// (PM_TARGET_AVX2) and runs them only where processorHasAvx2() says so. Both
// need GCC's or clang's target attribute and processor query (clang defines
// __GNUC__ too; MinGW's GCC has both).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PM_HAS_AVX2_PATHS 1
#define PM_TARGET_AVX2 __attribute__((target("avx2")))
inline bool processorHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#else
#define PM_HAS_AVX2_PATHS 0
#endif

// A hint to fetch the cache line at address before it is read, for loops
// whose next reads land far apart in memory; it never faults, even on an
// address past an array. Without the builtin it does nothing (the address
// is still an expression, so that it is checked the same everywhere).
#if defined(__GNUC__) || defined(__clang__)
#define PM_PREFETCH(address) __builtin_prefetch(address)
#else
#define PM_PREFETCH(address) static_cast<void>(address)
#endif

// Likely and unlikely branches are marked with C++20's [[likely]] and
// [[unlikely]], which every compiler the build takes understands: no macro.

// Built with AddressSanitizer or ThreadSanitizer, whose stack frames are
// several times larger (the threads get larger stacks). GCC says so with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang through __has_feature
// (which older GCCs lack).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PM_SANITIZED 1
#endif
#endif
#ifndef PM_SANITIZED
#define PM_SANITIZED 0
#endif

// ThreadSanitizer alone, which runs a signal's handler only once the call
// it interrupted returns (a test of a signal that interrupts a blocked call
// cannot run under it).
#if defined(__SANITIZE_THREAD__)
#define PM_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PM_THREAD_SANITIZED 1
#endif
#endif
#ifndef PM_THREAD_SANITIZED
#define PM_THREAD_SANITIZED 0
#endif
