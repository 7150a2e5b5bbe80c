#include "ide/diagnostics/text_words.hpp"

#include "base/common_ends.hpp"
#include "ide/diagnostics/lints/lints.hpp"

#include <algorithm>

namespace vandrel::ide::diagnostics {

namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(TextWord::Count)> kSpellings = {
    "<<", "format", "BEGIN", "Filter::", "(?{", "eval", "tie", "print", "with", "find_lib", "check_lib_or_exit",
    "@ISA", "Exporter", "## no ", "lib",
};

// Occurrences of `word` in `text` (overlapping ones each count).
std::size_t occurrences(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = find_in_text(text, word); at != std::string_view::npos; at = find_in_text(text, word, at + 1))
    ++n;
  return n;
}

// Occurrences of `word` in `text` that start after `low` (which may lie
// before the text) and before `high`.
std::size_t occurrences_starting_in(std::string_view text, std::string_view word, std::ptrdiff_t low,
                                    std::size_t high) {
  const std::size_t from = low < 0 ? 0 : static_cast<std::size_t>(low) + 1;
  const std::size_t to = std::min(text.size(), high + word.size() - 1);
  if (from >= to) return 0;
  return occurrences(text.substr(from, to - from), word);
}

} // namespace

std::string_view text_word_spelling(TextWord word) { return kSpellings[static_cast<std::size_t>(word)]; }

void TextWords::update(std::shared_ptr<const std::string> kept) {
  if (!kept) kept = std::make_shared<const std::string>();
  const std::string_view text = *kept;
  if (!text_) {
    for (std::size_t i = 0; i < kWords; ++i) counts_[i] = occurrences(text, kSpellings[i]);
    text_ = std::move(kept);
    ends_ = {};
    return;
  }
  if (kept == text_) { // the very text of the last run
    ends_ = {text_.get(), text.size(), 0};
    return;
  }
  const std::string_view old = *text_;
  const std::size_t shared = std::min(old.size(), text.size());
  const std::size_t prefix = base::common_prefix(old, text, shared);
  const std::size_t suffix = base::common_suffix(old, text, shared - prefix);
  ends_ = {text_.get(), prefix, suffix};
  // [prefix, old_end) of the last text became [prefix, end) of this one.
  const std::size_t old_end = old.size() - suffix;
  const std::size_t end = text.size() - suffix;
  if (prefix == old_end && prefix == end) {
    text_ = std::move(kept); // the same text
    return;
  }
  // An occurrence changed unless it lies wholly before the change or wholly
  // after it: those start after `prefix - size` and before the change's end.
  for (std::size_t i = 0; i < kWords; ++i) {
    const std::string_view word = kSpellings[i];
    const std::ptrdiff_t low = static_cast<std::ptrdiff_t>(prefix) - static_cast<std::ptrdiff_t>(word.size());
    counts_[i] = counts_[i] - occurrences_starting_in(old, word, low, old_end) +
                 occurrences_starting_in(text, word, low, end);
  }
  text_ = std::move(kept);
}

bool text_holds_word(const TextWords* words, std::string_view text, TextWord word) {
  return words ? words->holds(word) : text_holds(text, text_word_spelling(word));
}

} // namespace vandrel::ide::diagnostics
