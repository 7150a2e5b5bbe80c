#pragma once
// One random edit of the kind a typist makes, for tests that compare a
// reusing extraction with a fresh one across many edits.

#include <cstddef>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace vandrel::semantic::testing {

// Inserts a snippet, deletes a line or overwrites one character with one of
// `chars`, at a line start most of the time; starts again from `reset_to`
// once the text outgrows 4,000 bytes.
inline void apply_random_edit(std::string& text, std::mt19937& rng, std::span<const std::string_view> snippets,
                              std::string_view chars, std::string_view reset_to) {
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::size_t at = pick(text.size() + 1);
  if (pick(4) != 0) {
    const std::size_t line = text.rfind('\n', at == 0 ? 0 : at - 1);
    at = line == std::string::npos ? 0 : line + 1;
  }
  switch (pick(3)) {
  case 0: text.insert(at, snippets[pick(snippets.size())]); break;
  case 1: {
    const std::size_t end = text.find('\n', at);
    text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    break;
  }
  default:
    if (at < text.size()) text[at] = chars[pick(chars.size())];
    break;
  }
  if (text.size() > 4000) text = std::string(reset_to);
}

} // namespace vandrel::semantic::testing
