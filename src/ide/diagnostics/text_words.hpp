// `TextWords`: how often each of the words the whole-text pre-checks look
// for occurs in a document's text (a lint or critic rule runs only when its
// word is there at all). Kept per document between runs: a new text is
// compared with the last one from both ends, and only the bytes between
// (widened by a word's length) are counted again, so a keystroke in a
// large text does not search all of it once per word.
// Not for use from two threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vandrel::ide::diagnostics {

enum class TextWord : std::uint8_t {
  HeredocStart,    // <<
  Format,          // format
  Begin,           // BEGIN
  SourceFilter,    // Filter::
  RegexCode,       // (?{
  Eval,            // eval
  Tie,             // tie
  Print,           // print
  With,            // with
  FindLib,         // find_lib
  CheckLib,        // check_lib_or_exit
  Isa,             // @ISA
  Exporter,        // Exporter
  CriticMark,      // "## no "
  Lib,             // lib
  Count
};

std::string_view text_word_spelling(TextWord word);

class TextWords {
public:
  // Counts the words of `text`: from the last text's counts and the bytes
  // that differ from it when there is one, else over the whole text. The
  // text is kept, shared rather than copied, to compare the next one with.
  void update(std::shared_ptr<const std::string> text);
  // Whether the text last given to `update` holds `word` (false before any).
  bool holds(TextWord word) const { return counts_[static_cast<std::size_t>(word)] != 0; }
  std::size_t count(TextWord word) const { return counts_[static_cast<std::size_t>(word)]; }
  // How the text last given to `update` differs from the one before it:
  // `since` is that earlier text (null when there was none), and the two
  // share `prefix` bytes at the start and, apart from those, `suffix` at
  // the end. Another reader of both texts takes the change from here
  // rather than comparing them again (a pass over the whole of both); it
  // must hold the earlier text itself for the address to name it.
  struct Ends {
    const std::string* since = nullptr;
    std::size_t prefix = 0;
    std::size_t suffix = 0;
  };
  const Ends& last_ends() const { return ends_; }

private:
  static constexpr std::size_t kWords = static_cast<std::size_t>(TextWord::Count);
  std::shared_ptr<const std::string> text_;
  std::array<std::size_t, kWords> counts_{};
  Ends ends_;
};

// Whether `text` holds `word`: the memo's answer when there is one (made
// for this very text), else a search.
bool text_holds_word(const TextWords* words, std::string_view text, TextWord word);

} // namespace vandrel::ide::diagnostics
