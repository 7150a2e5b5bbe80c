#include "workspace/index/package_words.hpp"

#include <algorithm>

namespace vandrel::workspace {

namespace {

constexpr std::uint32_t kFnvBasis = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

bool word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool run_byte(unsigned char c) { return word_byte(c) || c == ':' || c == '\'' || c >= 0x80; }

std::uint16_t fold(std::uint32_t h) { return static_cast<std::uint16_t>(h ^ (h >> 16)); }

// `Foo::->new` names its class with the separator left on: wherever the
// text spells that, it spells `Foo` as a word too.
std::string_view without_separator(std::string_view package) {
  while (!package.empty() && (package.back() == ':' || package.back() == '\'')) package.remove_suffix(1);
  return package;
}

} // namespace

bool PackageWords::covers(std::string_view package) {
  package = without_separator(package);
  if (package.empty()) return false;
  return package.find("::") != std::string_view::npos ||
         std::any_of(package.begin(), package.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Calls `found` with the hash of every word in `text` that starts in
// [from, to); both ends are ends of runs of word bytes (a run holds its
// words whole, so the text's words are those of its runs).
namespace {

template <class Found>
void scan_words(std::string_view text, std::size_t from, std::size_t to, const Found& found) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t s = from;
  while (s < to) {
    // The next start: a byte that may begin a word, with no letter, digit
    // or `_` before it, nor a `::` (the rest of a qualified name).
    const unsigned char c = bytes[s];
    const bool starts = run_byte(c) && c != ':' && c != '\'' &&
                        (s == 0 || (!word_byte(bytes[s - 1]) && !(bytes[s - 1] == ':' && s >= 2 && bytes[s - 2] == ':')));
    if (!starts) {
      ++s;
      continue;
    }
    std::uint32_t h = kFnvBasis;
    bool capital = false, qualified = false;
    std::size_t e = s;
    for (; e < to && run_byte(bytes[e]); ++e) {
      const unsigned char b = bytes[e];
      if (b >= 'A' && b <= 'Z') capital = true;
      if (b == ':' && e > s && bytes[e - 1] == ':') qualified = true;
      h = (h ^ b) * kFnvPrime;
      // A word ends before any byte that is no letter, digit or `_`.
      if ((capital || qualified) && b != ':' && b != '\'' && (e + 1 == n || !word_byte(bytes[e + 1])))
        found(fold(h));
    }
    // A run holds further starts only after a byte from 0x80 or a lone
    // `:` or `'`; the run's own start is done.
    s = s + 1;
  }
}

} // namespace

PackageWords PackageWords::of(std::string_view text) {
  PackageWords out;
  scan_words(text, 0, text.size(), [&](std::uint16_t h) { out.hashes_.push_back(h); });
  std::sort(out.hashes_.begin(), out.hashes_.end());
  out.hashes_.erase(std::unique(out.hashes_.begin(), out.hashes_.end()), out.hashes_.end());
  out.hashes_.shrink_to_fit();
  return out;
}

void PackageWords::Tally::edit(std::string_view before, std::string_view after, std::size_t prefix,
                               std::size_t suffix) {
  // The runs the edit touched, the bytes on either side of it included (an
  // insertion may join two runs, a deletion split one): the same start in
  // both texts, and ends the same distance from the end.
  const auto* head = reinterpret_cast<const unsigned char*>(after.data());
  std::size_t from = prefix > 0 ? prefix - 1 : 0;
  while (from > 0 && run_byte(head[from - 1])) --from;
  const auto run_end = [suffix](std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t to = std::min(text.size() - suffix + 1, text.size());
    while (to < text.size() && run_byte(bytes[to])) ++to;
    return to;
  };
  std::vector<std::uint16_t> gone, added;
  scan_words(before, from, run_end(before), [&](std::uint16_t h) { gone.push_back(h); });
  scan_words(after, from, run_end(after), [&](std::uint16_t h) { added.push_back(h); });
  const auto by_hash = [](const std::pair<std::uint16_t, std::uint32_t>& a, std::uint16_t h) { return a.first < h; };
  for (const std::uint16_t h : added) {
    const auto it = std::lower_bound(counts_.begin(), counts_.end(), h, by_hash);
    if (it != counts_.end() && it->first == h) ++it->second;
    else counts_.insert(it, {h, 1});
  }
  for (const std::uint16_t h : gone) {
    // Every word gone was tallied when its text was.
    const auto it = std::lower_bound(counts_.begin(), counts_.end(), h, by_hash);
    if (it == counts_.end() || it->first != h) continue;
    if (--it->second == 0) counts_.erase(it);
  }
}

PackageWords PackageWords::Tally::words() const {
  PackageWords out;
  out.hashes_.reserve(counts_.size());
  for (const auto& counted : counts_) out.hashes_.push_back(counted.first);
  return out;
}

bool PackageWords::may_spell(std::string_view package) const {
  std::uint32_t h = kFnvBasis;
  for (const char c : without_separator(package)) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return std::binary_search(hashes_.begin(), hashes_.end(), fold(h));
}

} // namespace vandrel::workspace
