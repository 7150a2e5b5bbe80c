// `WordIndex`: a constant open-addressed hash index over a fixed table of
// short words, built at compile time. Lookups of words that are not in the
// table (most of them: plain identifiers) stop at an empty slot or a length
// mismatch without comparing bytes; no lookup allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vandrel::base {

// Hash of a non-empty word: its length and first and last bytes.
constexpr std::size_t short_word_hash(std::string_view text) {
  return text.size() * 131 + static_cast<unsigned char>(text.front()) * 31 +
         static_cast<unsigned char>(text.back());
}

// Byte equality without a library call: the words compared are a few bytes.
constexpr bool same_short_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A power of two at least four times `n` (and at least 16).
constexpr std::size_t word_index_slots(std::size_t n) {
  std::size_t slots = 16;
  while (slots < n * 4) slots *= 2;
  return slots;
}

// The slots of `N` words taken from a table by `key(i)`; `find` gives the
// table index of a word, or -1.
template <std::size_t N, std::size_t Slots = word_index_slots(N)>
class WordIndex {
  static_assert((Slots & (Slots - 1)) == 0, "slot count must be a power of two");
  static_assert(N * 4 <= Slots && N < 32768, "keep the index sparse");

public:
  template <class Key>
  constexpr explicit WordIndex(Key key) {
    for (auto& s : slot_) s = -1;
    for (std::size_t i = 0; i < N; ++i) {
      std::size_t at = short_word_hash(key(i)) & (Slots - 1);
      while (slot_[at] >= 0) at = (at + 1) & (Slots - 1);
      slot_[at] = static_cast<std::int16_t>(i);
    }
  }

  template <class Key>
  constexpr int find(std::string_view word, Key key) const {
    if (word.empty()) return -1;
    for (std::size_t at = short_word_hash(word) & (Slots - 1); slot_[at] >= 0; at = (at + 1) & (Slots - 1)) {
      const auto i = static_cast<std::size_t>(slot_[at]);
      if (same_short_word(key(i), word)) return static_cast<int>(i);
    }
    return -1;
  }

private:
  std::array<std::int16_t, Slots> slot_{};
};

// A fixed set of words with its index.
template <std::size_t N>
class WordSet {
public:
  constexpr explicit WordSet(const std::array<std::string_view, N>& words)
      : words_(words), index_([&](std::size_t i) { return words[i]; }) {}
  template <class... Words>
  constexpr explicit WordSet(Words... words) : WordSet(std::array<std::string_view, N>{words...}) {}

  constexpr bool contains(std::string_view word) const {
    return index_.find(word, [&](std::size_t i) { return words_[i]; }) >= 0;
  }

private:
  std::array<std::string_view, N> words_;
  WordIndex<N> index_;
};

} // namespace vandrel::base

namespace vandrel::base {
// `WordSet` from a list of literals: `WordSet{"a", "bc"}`.
template <class... Words>
WordSet(Words...) -> WordSet<sizeof...(Words)>;
} // namespace vandrel::base
