/*
 * Recognizes from the text before the cursor which construct is being typed and extracts the part
 * already written. The matchers for keywords build on last_keyword_index, which accepts a keyword
 * only after a boundary, and then check that the remaining characters fit the construct. No value
 * means the construct does not apply, while an empty fragment means that its keyword is there and
 * nothing follows yet; callers must keep the two apart. Fragments are views into the caller's text
 * and must not outlive it.
 */
#include "ide/inline_rules/fragments.hpp"

#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "ide/inline_rules/line_scan.hpp"
#include "lexer/unicode.hpp"

#include <array>

namespace vandrel::ide::inline_rules {

namespace {

// Characters such as "$" and ">" are not delimiters, so the "is(" in "$t->is(" is not taken for a
// test assertion.
constexpr bool is_boundary_delimiter(char c) {
  return c == '!' || c == '(' || c == ')' || c == ',' || c == ';' || c == '{' || c == '}';
}

// Whether the character ending just before byte `at` is white space or a
// delimiter (the start of the text counts as a boundary).
bool boundary_before(std::string_view text, std::size_t at) {
  if (at == 0) return true;
  if (is_boundary_delimiter(text[at - 1])) return true;
  // Steps back over UTF-8 continuation bytes to the first byte of the preceding character, so that
  // multi-byte white space is recognized too.
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const auto ch = base::decode_utf8(text, start);
  // The decoded character must end exactly at the position; a malformed sequence of another length
  // is no boundary.
  return start + ch.len == at && base::is_unicode_white_space(ch.cp);
}

template <typename Pred> bool all_of(std::string_view s, Pred&& pred) {
  for (const char c : s)
    if (!pred(c)) return false;
  return true;
}

std::optional<std::string_view> after_keyword(std::string_view text, std::string_view keyword) {
  // The last occurrence counts, so earlier statements on the same line don't hide the one being
  // typed.
  const auto at = last_keyword_index(text, keyword);
  if (!at) return std::nullopt;
  return text.substr(*at + keyword.size());
}

bool word_chars(std::string_view s) { return all_of(s, is_ident_char); }

// Empty, or `sigil` followed by word characters only.
bool sigil_word(std::string_view s, std::string_view sigils) {
  // A lone sigil passes as well, since the name may not have been started.
  if (s.empty()) return true;
  return sigils.find(s.front()) != std::string_view::npos && word_chars(s.substr(1));
}

} // namespace

// The keyword includes its trailing space or sigil. "dummy $" does not match "my $", because the
// character before the match is a letter.
bool ends_with_keyword(std::string_view text, std::string_view keyword) {
  if (text.size() < keyword.size() || text.substr(text.size() - keyword.size()) != keyword) return false;
  return boundary_before(text, text.size() - keyword.size());
}

std::optional<std::size_t> last_keyword_index(std::string_view text, std::string_view keyword) {
  std::optional<std::size_t> last;
  // An empty keyword would be found at every position, so it is answered with no match.
  if (keyword.empty()) return last;
  for (std::size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + 1))
    if (boundary_before(text, at)) last = at;
  return last;
}

std::optional<std::string_view> method_arrow_fragment(std::string_view text) {
  // The last arrow decides: "$self->na" gives "na", whereas "$self->name(" gives nothing because
  // of the parenthesis.
  const std::size_t at = text.rfind("->");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view f = text.substr(at + 2);
  if (!word_chars(f)) return std::nullopt;
  return f;
}

std::optional<std::string_view> use_completion_fragment(std::string_view text) {
  const auto f = after_keyword(text, "use ");
  if (!f || !all_of(*f, is_module_char)) return std::nullopt;
  return f;
}

std::optional<std::string_view> module_statement_fragment(std::string_view text) {
  if (auto f = use_completion_fragment(text)) return f;
  const auto f = after_keyword(text, "require ");
  if (!f || !all_of(*f, is_module_char)) return std::nullopt;
  return f;
}

std::optional<std::string_view> return_expression_fragment(std::string_view text) {
  const auto f = after_keyword(text, "return ");
  if (!f) return std::nullopt;
  if (!all_of(*f, [](char c) { return is_ident_char(c) || c == '$' || c == '%' || c == '@'; })) return std::nullopt;
  return f;
}

std::optional<std::string_view> guard_condition_fragment(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kKeywords{"return unless ", "return if ", "next if ",
                                                             "next unless ",   "last if ",   "last unless "};
  // Returns the first keyword whose rest is empty or a scalar name under construction: "next if
  // $do" gives "$do", but "next if $x > " fails at the space.
  for (const auto keyword : kKeywords) {
    const auto f = after_keyword(text, keyword);
    if (f && sigil_word(*f, "$")) return f;
  }
  return std::nullopt;
}

std::optional<std::string_view> condition_expression_prefix(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kHeads{
      {{"if (", "if"}, {"if ", "if"}, {"unless (", "unless"}, {"unless ", "unless"}, {"while (", "while"},
       {"while ", "while"}}};
  // The text must end with the keyword, so nothing of the condition may be typed yet. "elsif (" is
  // not matched, because the "if (" in it follows a letter.
  for (const auto& [keyword, name] : kHeads)
    if (ends_with_keyword(text, keyword)) return name;
  return std::nullopt;
}

std::optional<std::string_view> loop_binding_fragment(std::string_view text) {
  for (const std::string_view keyword : {std::string_view("for "), std::string_view("foreach ")}) {
    const auto f = after_keyword(text, keyword);
    // Accepts an array or hash name directly after the keyword. "for my $x (" does not qualify,
    // since its rest begins with neither sigil.
    if (f && sigil_word(*f, "@%")) return f;
  }
  return std::nullopt;
}

std::optional<TestAssertionFragment> test_assertion_fragment(std::string_view text) {
  for (const std::string_view keyword : {std::string_view("ok("), std::string_view("is(")}) {
    const auto f = after_keyword(text, keyword);
    // Covers the first argument alone; a comma after it makes the match fail. The name is the
    // keyword without its parenthesis.
    if (f && sigil_word(*f, "$")) return TestAssertionFragment{keyword.substr(0, 2), *f};
  }
  return std::nullopt;
}

// Returns the name of a sub whose declaration has no parameter list or body yet, as a copy and not
// a view. An anonymous "sub " gives nothing.
std::optional<std::string> match_sub_declaration(std::string_view text) {
  const auto rest = after_keyword(text, "sub ");
  if (!rest || rest->empty()) return std::nullopt;
  if (rest->find_first_of("{(") != std::string_view::npos) return std::nullopt;
  const std::string_view name = base::trim(*rest, base::unicode_white_space);
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < name.size();) {
    // Checks whole code points instead of bytes, so names with non-ASCII letters are accepted; a
    // qualified name such as "Foo::bar" fails at the colon.
    const auto ch = base::decode_utf8(name, i);
    if (ch.cp != U'_' && !lexer::is_unicode_alphanumeric(ch.cp)) return std::nullopt;
    i += ch.len;
  }
  return std::string(name);
}

} // namespace vandrel::ide::inline_rules
