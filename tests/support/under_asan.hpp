// TOLVANE_UNDER_ASAN is defined in a build with AddressSanitizer, whose quarantine of freed
// memory and shadow make the figures of resident memory and of the heap no measure of the
// program's own.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_UNDER_ASAN 1
#endif
#endif
