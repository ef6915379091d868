#pragma once
// MQ_CLONES_AVX2 builds a function twice, for AVX2 and for any x86-64, and picks one
// when the program loads. ThreadSanitizer builds get the plain version: the choice
// runs before the sanitizer's run time has started.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MQ_NO_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define MQ_NO_CLONES 1
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(MQ_NO_CLONES)
#define MQ_CLONES_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define MQ_CLONES_AVX2
#endif
