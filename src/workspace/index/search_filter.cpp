/*
 * Sets one bit for each byte class, adjacent pair and hashed triple of a text, both for a file's
 * filter and for a query. The two sides number their bits through the same table and hash, and a
 * change to one side alone would skip files that do match. Case is not folded here: a capital
 * lands among the shared classes, so both texts are expected in lower case.
 */
#include "workspace/index/search_filter.hpp"

#include <algorithm>

namespace vandrel::workspace {

namespace {

// Every class has to stay below 64 to be one bit of a word: the shared ones run from 39 + 0 to 39
// + 24 = 63.
constexpr std::array<std::uint8_t, 256> search_filter_class_table() {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    std::uint8_t c = 0;
    if (b >= 'a' && b <= 'z') c = static_cast<std::uint8_t>(b - 'a');
    else if (b >= '0' && b <= '9') c = static_cast<std::uint8_t>(26 + b - '0');
    else if (b == '_') c = 36;
    else if (b == ':') c = 37;
    else if (b == 0) c = 38;
    else c = static_cast<std::uint8_t>(39 + b % 25);
    table[static_cast<std::size_t>(b)] = c;
  }
  return table;
}

constexpr auto kSearchFilterClass = search_filter_class_table();

inline std::uint32_t search_filter_class(char byte) {
  return kSearchFilterClass[static_cast<unsigned char>(byte)];
}

// The bit of the three bytes at `at` (a multiplicative hash: the top 12
// bits of the bytes times an odd constant).
inline std::uint32_t search_filter_triple(const char* at) {
  const std::uint32_t bytes = std::uint32_t{static_cast<unsigned char>(at[0])} << 16 |
                              std::uint32_t{static_cast<unsigned char>(at[1])} << 8 |
                              std::uint32_t{static_cast<unsigned char>(at[2])};
  return (bytes * 0x9E3779B1u) >> 20;
}

} // namespace

SearchFilter SearchFilter::of(std::string_view text) {
  SearchFilter filter;
  filter.add(text);
  return filter;
}

void SearchFilter::add(std::string_view text) {
  SearchFilter& filter = *this;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t c = search_filter_class(text[i]);
    filter.classes |= std::uint64_t{1} << c;
    if (i + 1 < text.size()) {
      // With `p` as 15 and `r` as 17, `pr` is bit 15 * 64 + 17 = 977: word 15, bit 17.
      const std::uint32_t bit = c * 64 + search_filter_class(text[i + 1]);
      filter.pairs[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
    if (i + 2 < text.size()) {
      const std::uint32_t bit = search_filter_triple(text.data() + i);
      filter.triples[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
  }
}

// An empty query asks for no bits and so passes every filter.
SearchFilterQuery::SearchFilterQuery(std::string_view query) {
  for (std::size_t i = 0; i < query.size(); ++i) {
    classes_ |= std::uint64_t{1} << search_filter_class(query[i]);
    if (i + 1 < query.size()) {
      const std::uint32_t bit = search_filter_class(query[i]) * 64 + search_filter_class(query[i + 1]);
      if (std::find(pairs_.begin(), pairs_.end(), bit) == pairs_.end()) pairs_.push_back(bit);
    }
    if (i + 2 < query.size()) {
      const std::uint32_t bit = search_filter_triple(query.data() + i);
      if (std::find(triples_.begin(), triples_.end(), bit) == triples_.end()) triples_.push_back(bit);
    }
  }
}

} // namespace vandrel::workspace
