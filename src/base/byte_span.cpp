// Debug printing of ByteSpan; the type itself is header-only so that the
// tree and every span table can use it without linking anything heavier.
#include "base/byte_span.hpp"

#include <ostream>

namespace vandrel::base {

std::ostream& operator<<(std::ostream& os, const ByteSpan& span) {
  return os << "ByteSpan { start: " << span.start << ", end: " << span.end << " }";
}

} // namespace vandrel::base
