// A block of bytes left as the allocator gives it: the caller writes each byte before it reads it,
// so its pages are touched only where it is used.
#pragma once

#include <cstddef>
#include <memory>

namespace skyward {

template <class T>
std::unique_ptr<T[]> uninitializedArray(std::size_t n) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
  return std::make_unique_for_overwrite<T[]>(n);
#else
  // (The page's C++ library has no make_unique_for_overwrite: there the block is cleared.)
  return std::make_unique<T[]>(n);
#endif
}

}  // namespace skyward
