// Module-name token recognition and standalone-occurrence search. Module
// names are ASCII, so glue is decided on single bytes: a non-ASCII character
// is never an identifier character and never a separator.
#include "perl/modules/module_token.hpp"

#include "perl/modules/module_text.hpp"

namespace vandrel::perl {
using module_text::is_ident_char;
using module_text::is_ident_start;

// Alternates between a run of identifier characters and a separator until no separator follows. In
// `Foo::Bar->new` from 0 the runs end at 3 and 8, and `-` is no separator, so the span is [0, 8).
// The character before `start` is not looked at.
std::optional<base::ByteSpan> parse_module_token(std::string_view text, std::size_t start) {
  if (start >= text.size() || !is_ident_start(text[start])) return std::nullopt;
  std::size_t i = start;
  while (true) {
    while (i < text.size() && is_ident_char(text[i])) ++i;
    std::size_t sep = 0;
    // A single `:` is no separator and ends the name: `a:b` from 0 yields [0, 1).
    if (i + 1 < text.size() && text[i] == ':' && text[i + 1] == ':') {
      sep = 2;
    } else if (i < text.size() && text[i] == '\'') {
      sep = 1;
    } else {
      return base::ByteSpan{start, i};
    }
    i += sep;
    if (i >= text.size() || !is_ident_start(text[i])) return std::nullopt;
  }
}

bool has_standalone_module_token_boundaries(std::string_view text, std::size_t start, std::size_t end) {
  if (start > text.size()) return false;
  if (start > 0) {
    const char c = text[start - 1];
    if (c == '\'') {
      // In `('Foo')` the quote follows `(`, so the name stands alone; in `a'Foo` it follows `a`
      // and joins the two.
      if (start >= 2 && is_ident_char(text[start - 2])) return false;
    } else if (is_ident_char(c) || c == ':') {
      return false;
    }
  }
  if (end < text.size()) {
    const char c = text[end];
    if (c == '\'') {
      if (end + 1 < text.size() && is_ident_char(text[end + 1])) return false;
    } else if (is_ident_char(c) || c == ':') {
      return false;
    }
  }
  return true;
}

std::optional<base::ByteSpan> ModuleTokenRangeIter::next() {
  if (exhausted_ || needle_.empty() || text_.empty()) {
    exhausted_ = true;
    return std::nullopt;
  }
  while (true) {
    if (resume_ > text_.size()) {
      exhausted_ = true;
      return std::nullopt;
    }
    const auto at = text_.find(needle_, resume_);
    if (at == std::string_view::npos) {
      exhausted_ = true;
      return std::nullopt;
    }
    const std::size_t end = at + needle_.size();
    // Moved before the boundary test, so a rejected hit is passed over too and the loop advances.
    // Searching `Foo` in `Foo::Bar Foo` rejects the hit at 0 because `:` follows, resumes at 3 and
    // returns [9, 12).
    resume_ = end;
    if (has_standalone_module_token_boundaries(text_, at, end)) return base::ByteSpan{at, end};
  }
}

ModuleTokenReplacement replace_module_token(std::string_view text, std::string_view old_name,
                                            std::string_view new_name) {
  ModuleTokenRangeIter it(text, old_name);
  auto hit = it.next();
  if (!hit) return {std::string(text), false};
  ModuleTokenReplacement out;
  out.text.reserve(text.size());
  // End of the input already carried over; each hit appends the gap since then, and the tail
  // follows after the loop.
  std::size_t copied = 0;
  for (; hit; hit = it.next()) {
    out.text.append(text.substr(copied, hit->start - copied));
    out.text.append(new_name);
    copied = hit->end;
  }
  out.text.append(text.substr(copied));
  out.replaced = true;
  return out;
}

} // namespace vandrel::perl
