// UNDER_SANITIZER: 1 in a build with AddressSanitizer or ThreadSanitizer. They reserve address
// space and stack of their own and grow the process, so stack and memory figures differ there.
#pragma once

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif
#ifndef UNDER_SANITIZER
#define UNDER_SANITIZER 0
#endif

// UNDER_UNDEFINED_SANITIZER: 1 in the AddressSanitizer build, which always carries
// UndefinedBehaviorSanitizer as well (cmake/Flags.cmake). Its check of a virtual call's type
// reads memory through a pipe of its own, so it needs two free descriptors.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_UNDEFINED_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_UNDEFINED_SANITIZER 1
#endif
#endif
#ifndef UNDER_UNDEFINED_SANITIZER
#define UNDER_UNDEFINED_SANITIZER 0
#endif
