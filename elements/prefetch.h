#pragma once

namespace elemsift::elements {

// Asks for the cache line at `p` ahead of its use; a hint only, and nothing where the compiler
// offers no way to give it.
inline void prefetch_address(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace elemsift::elements
