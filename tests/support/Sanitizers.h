#pragma once

// True in a build with the address sanitizer, whose runtime keeps descriptors and memory of its
// own: tests that squeeze a process down to a few dozen descriptors measure that runtime there,
// not the program.
#if defined(__SANITIZE_ADDRESS__)
#define THREECARD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define THREECARD_ASAN 1
#endif
#endif
#ifndef THREECARD_ASAN
#define THREECARD_ASAN 0
#endif
