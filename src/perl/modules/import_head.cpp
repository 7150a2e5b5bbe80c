// Reading `use` / `require` heads from one line of text.
#include "perl/modules/import_head.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "perl/modules/module_text.hpp"

namespace vandrel::perl {
namespace mt = module_text;

namespace {

// Only these characters end a name, so quotes, commas and `::` stay inside a token.
bool is_token_stop(char32_t c) { return c == '(' || c == ')' || c == ';' || mt::is_ws(c); }

// Classifies what follows the module name of a plain `use`.
ImportListShape classify_import_list(std::string_view after) {
  // The argument starts right after the name, so leading white space is dropped before the first
  // character decides the shape.
  after = base::trim_start(after, base::unicode_white_space);
  if (after.empty() || after.front() == ';') return ImportListShape::Absent;
  if (after.front() != '(') return ImportListShape::Explicit;
  const auto close = after.find(')');
  // A list whose `)` is not on this line counts as explicit, since only one line is read.
  if (close == std::string_view::npos) return ImportListShape::Explicit;
  if (!base::trim(after.substr(1, close - 1), base::unicode_white_space).empty()) return ImportListShape::Explicit;
  const std::string_view tail = base::trim_start(after.substr(close + 1), base::unicode_white_space);
  // Blank parentheses count as empty only if the statement ends there or a comment starts: `( ) ;`
  // is Empty, while `() x` is Explicit.
  if (tail.empty() || tail.front() == ';' || tail.front() == '#') return ImportListShape::Empty;
  return ImportListShape::Explicit;
}

std::optional<ModuleImportHead> parse_require(std::string_view line, std::size_t at) {
  const std::string_view rest = line.substr(at);
  // White space must follow the keyword, so `required` is not taken for `require`.
  if (!rest.starts_with("require") || !mt::starts_with_ws(rest.substr(7))) return std::nullopt;
  const std::string_view after = base::trim_start(rest.substr(7), base::unicode_white_space);
  // `after` is a suffix of `line`, so the difference in size is its offset. For `require Foo;`
  // that is 12 - 4 = 8, and the name spans bytes 8 to 11.
  const std::size_t base = line.size() - after.size();
  if (!after.empty() && (after.front() == '"' || after.front() == '\'')) {
    // Searches past the opening quote for the same quote character; an unclosed name gives no
    // head. In `require "a.pl";` the closing quote is at 5 in `after`, so the range is 9 to 13,
    // without the quotes.
    const auto close = after.find(after.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    return ModuleImportHead{after.substr(1, close - 1), base + 1, base + close, ImportHeadKind::Require,
                            ImportListShape::NotApplicable, true};
  }
  const auto token = first_token_with_range(after);
  if (!token) return std::nullopt;
  return ModuleImportHead{token->text,
                          base + token->start,
                          base + token->end,
                          ImportHeadKind::Require,
                          ImportListShape::NotApplicable,
                          false};
}

} // namespace

// Skips leading stop characters, then runs to the next one, stepping by whole code points so that
// a multi-byte character is never split. `(Foo)` gives `Foo` with range 1 to 4; text made only of
// stops gives none.
std::optional<TokenWithRange> first_token_with_range(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto d = base::decode_utf8(text, i);
    if (!is_token_stop(d.cp)) break;
    i += d.len;
  }
  if (i >= text.size()) return std::nullopt;
  const std::size_t start = i;
  while (i < text.size()) {
    const auto d = base::decode_utf8(text, i);
    if (is_token_stop(d.cp)) break;
    i += d.len;
  }
  return TokenWithRange{text.substr(start, i - start), start, i};
}

std::optional<ModuleImportHead> parse_module_import_head(std::string_view line) {
  const std::size_t at = line.size() - base::trim_start(line, base::unicode_white_space).size();
  const std::string_view rest = line.substr(at);
  if (rest.starts_with("use") && mt::starts_with_ws(rest.substr(3))) {
    const std::size_t base = at + 3;
    // The token's range is relative to the text after `use`, so `base` is added back. In `  use
    // Foo::Bar;` `base` is 5 and the name spans 6 to 14.
    const auto token = first_token_with_range(line.substr(base));
    if (!token) return std::nullopt;
    ModuleImportHead head{token->text, base + token->start, base + token->end, ImportHeadKind::Use,
                          ImportListShape::Absent, false};
    // The whole token must match, so `base::Foo` is still a plain `use`.
    if (token->text == "base") {
      head.head_kind = ImportHeadKind::UseBase;
      head.import_list = ImportListShape::NotApplicable;
    } else if (token->text == "parent") {
      head.head_kind = ImportHeadKind::UseParent;
      head.import_list = ImportListShape::NotApplicable;
    } else {
      // `head.end` is already an offset in the line, so the classifier sees exactly what follows
      // the name.
      head.import_list = classify_import_list(line.substr(head.end));
    }
    return head;
  }
  return parse_require(line, at);
}

} // namespace vandrel::perl
