/*
 * Both scans step over equal 256-byte blocks with memcmp, then walk single bytes to the first
 * difference or to `limit`.
 */
#include "base/common_ends.hpp"

#include <cstring>

namespace vandrel::base {

namespace {
constexpr std::size_t kBlock = 256;
}

std::size_t common_prefix(std::string_view a, std::string_view b, std::size_t limit) {
  std::size_t n = 0;
  while (n + kBlock <= limit && std::memcmp(a.data() + n, b.data() + n, kBlock) == 0) n += kBlock;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  // Counts bytes matched from the end: in a text of 1000 bytes with 256 matched, the next block
  // starts at 488.
  std::size_t n = 0;
  while (n + kBlock <= limit &&
         std::memcmp(a.data() + a.size() - n - kBlock, b.data() + b.size() - n - kBlock, kBlock) == 0)
    n += kBlock;
  while (n < limit && a[a.size() - n - 1] == b[b.size() - n - 1]) ++n;
  return n;
}

} // namespace vandrel::base
