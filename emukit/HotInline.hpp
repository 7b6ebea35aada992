#pragma once

// Forced inlining for the hot paths of processors and renderers:
//   VANTILE_HOT_INLINE uint32_t fetch();               a function
//   auto step = [&](int k) VANTILE_HOT_LAMBDA { ... };  a lambda
//   VANTILE_HOT void tick();                           a member defined in its class
//   VANTILE_HOT_FLATTEN void run(int64_t n);           everything it calls inlined
// A sanitized build leaves the choice to the compiler: forcing the checked code into
// every caller makes such files take ten times as long to compile, and that build is
// run for its checks, not its speed. Every other build inlines exactly as written.

#if defined(__SANITIZE_ADDRESS__)
#define VANTILE_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTILE_SANITIZED_BUILD 1
#endif
#endif

#ifdef VANTILE_SANITIZED_BUILD
#define VANTILE_HOT_INLINE inline
#define VANTILE_HOT_LAMBDA
#define VANTILE_HOT
#define VANTILE_HOT_FLATTEN
#else
#define VANTILE_HOT_INLINE [[gnu::always_inline]] inline
#define VANTILE_HOT_LAMBDA __attribute__((always_inline))
#define VANTILE_HOT [[gnu::always_inline]]
#define VANTILE_HOT_FLATTEN [[gnu::flatten]]
#endif
