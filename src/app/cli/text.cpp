// Lower-casing.
#include "app/cli/text.hpp"

namespace vandrel::app {

// Shifts bytes A to Z in a copy; bytes of multi-byte UTF-8 characters stay unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

} // namespace vandrel::app
