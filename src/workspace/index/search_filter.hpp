// Which pairs of adjacent bytes a file's lower-cased search text holds, so
// the symbol search skips files that cannot contain what it looks for
// before it reads their text. Bytes are folded into 64 classes (letters,
// digits, "_", ":" and NUL each their own, every other byte one of the
// rest), so a pair is one bit of 4,096: a query passes a file when every pair of the query
// and every byte class it holds is there. Exact for names of letters,
// digits, "_" and ":", a superset elsewhere: a skipped file never matches.
// Pairs alone pass nearly every file for a common start such as "pri", so
// the runs of three bytes are kept too, hashed into another 4,096 bits: a
// query of three bytes or more also needs each of its triples there (a
// superset again, as two triples may share a bit).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vandrel::workspace {

struct SearchFilter {
  std::uint64_t classes = 0;               // one bit per byte class present
  std::array<std::uint64_t, 64> pairs{};   // bit (a * 64 + b): class a followed by class b
  std::array<std::uint64_t, 64> triples{}; // bit: the hash of three bytes in a row

  static SearchFilter of(std::string_view text);
  // Adds the bytes, pairs and triples of one more text.
  void add(std::string_view text);
};

// The bits a query needs, worked out once per search.
class SearchFilterQuery {
public:
  explicit SearchFilterQuery(std::string_view query);
  bool admits(const SearchFilter& filter) const {
    if ((filter.classes & classes_) != classes_) return false;
    for (const std::uint32_t bit : triples_)
      if (!(filter.triples[bit >> 6] >> (bit & 63) & 1)) return false;
    for (const std::uint32_t bit : pairs_)
      if (!(filter.pairs[bit >> 6] >> (bit & 63) & 1)) return false;
    return true;
  }

private:
  std::uint64_t classes_ = 0;
  std::vector<std::uint32_t> pairs_;   // distinct pair bits, in query order
  std::vector<std::uint32_t> triples_; // distinct triple bits, in query order
};

} // namespace vandrel::workspace
