// Finding `use lib` / `no lib` statements and reading their argument lists.
// Only quote characters and `#` comments are tracked, so a statement inside
// `q{...}` is still seen: the scan trades precision for a single pass.
#include "perl/modules/use_lib.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "perl/modules/module_text.hpp"

#include <array>

namespace vandrel::perl {
namespace mt = module_text;

namespace {

// A spelling of the script's directory that may open a quoted path.
struct ScriptDirForm {
  std::string_view text;
  bool needs_word_end; // `$Bin` must not continue as `$Binder`
};

constexpr std::array<ScriptDirForm, 8> kScriptDirForms = {{
    {"$FindBin::Bin", false},
    {"$FindBin::RealBin", false},
    {"${FindBin::Bin}", false},
    {"${FindBin::RealBin}", false},
    {"$Bin", true},
    {"$RealBin", true},
    {"${Bin}", false},
    {"${RealBin}", false},
}};

// Splits a leading script-directory form from the path: `$Bin/../lib` becomes `../lib` with
// `bin_relative` set, and a bare `$Bin` becomes `.`. Text that matches no form is kept literally.
UseLibEntry interpret_string(std::string_view content) {
  if (content.empty()) return {};
  for (const auto& form : kScriptDirForms) {
    if (!content.starts_with(form.text)) continue;
    std::string_view rest = content.substr(form.text.size());
    if (form.needs_word_end && !rest.empty()) {
      const char32_t c = mt::char_at(rest, 0);
      // Moves on to the next form, so `$Binder/lib` ends up as a literal path.
      if (c == '_' || mt::is_alphanumeric(c)) continue;
    }
    // Drops just one slash. With `$Bin//x` the rest stays `/x`, which the resolver refuses as an
    // absolute component.
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return {rest.empty() ? std::string(".") : std::string(rest), true};
  }
  return {std::string(content), false};
}

// Accepts `use` or `no`, white space, then `lib`. The text may still carry its closing `;`, which
// the argument reader strips.
void record_statement(std::string_view statement, std::vector<UseLibAction>& actions) {
  const std::string_view s = base::trim(statement, base::unicode_white_space);
  UseLibAction::Kind kind;
  std::string_view rest;
  if (s.starts_with("use") && mt::starts_with_ws(s.substr(3))) {
    kind = UseLibAction::Kind::Add;
    rest = s.substr(3);
  } else if (s.starts_with("no") && mt::starts_with_ws(s.substr(2))) {
    kind = UseLibAction::Kind::Remove;
    rest = s.substr(2);
  } else {
    return;
  }
  rest = base::trim_start(rest, base::unicode_white_space);
  if (!rest.starts_with("lib")) return;
  const std::string_view after = rest.substr(3);
  // Keeps longer module names such as `library` from matching on their first three letters.
  if (after.empty() || !(mt::starts_with_ws(after) || after.front() == '(' || after.front() == ';')) return;
  UseLibAction action{kind, {}};
  extract_paths_from_args(base::trim_start(after, base::unicode_white_space), action.entries);
  if (!action.entries.empty()) actions.push_back(std::move(action));
}

} // namespace

// Cuts the source into statements at each `;` outside quotes and hands each piece to
// `record_statement`. `statement_start` marks where the current piece begins; `has_content` tells
// whether anything but white space and comments has been seen in it.
std::vector<UseLibAction> extract_use_lib_operations(std::string_view source) {
  std::vector<UseLibAction> actions;
  base::QuoteState quotes;
  bool has_content = false;
  std::size_t statement_start = 0;
  std::size_t i = 0;
  while (i < source.size()) {
    const auto d = base::decode_utf8(source, i);
    const char32_t c = d.cp;
    // Fed a character's first byte: quote marks and backslashes are ASCII.
    const bool was_quoted = quotes.open();
    if (!quotes.outside(source[i])) {
      if (!was_quoted) has_content = true; // a string opens
    } else if (c == '#') {
      // A comment runs to the line end; leading comment lines belong to no statement.
      const auto nl = source.find('\n', i);
      // Jumping over the comment keeps its text from the quote tracker; the apostrophe in `#
      // don't` would otherwise open a string and hide the following `;`.
      i = nl == std::string_view::npos ? source.size() : nl + 1;
      // Once a statement has begun, the comment stays inside its text, and `extract_quoted_list`
      // skips it there.
      if (!has_content) statement_start = i;
      continue;
    } else if (c == ';') {
      record_statement(source.substr(statement_start, i + 1 - statement_start), actions);
      statement_start = i + 1;
      has_content = false;
    } else if (!mt::is_ws(c)) {
      has_content = true;
    }
    i += d.len;
  }
  // The last statement needs no `;`. This matters when the caller has cut the source at an offset
  // right after a closed argument list.
  if (statement_start < source.size()) record_statement(source.substr(statement_start), actions);
  return actions;
}

// Semicolons go first so that a closing `)` becomes the last character, which the parenthesis test
// below relies on.
void extract_paths_from_args(std::string_view args, std::vector<UseLibEntry>& out) {
  while (!args.empty() && args.back() == ';') args.remove_suffix(1);
  args = base::trim(args, base::unicode_white_space);

  if (args.starts_with("qw")) {
    const std::string_view rest = base::trim_start(args.substr(2), base::unicode_white_space);
    if (rest.empty()) return;
    char close;
    switch (rest.front()) {
    case '(': close = ')'; break;
    case '[': close = ']'; break;
    case '{': close = '}'; break;
    case '<': close = '>'; break;
    case '/': close = '/'; break;
    case '!': close = '!'; break;
    default: return;
    }
    std::string_view words = rest.substr(1);
    // Without a closing delimiter `find` gives `npos`, and `substr` then keeps everything to the
    // end.
    words = words.substr(0, words.find(close));
    std::size_t i = 0;
    while (i < words.size()) {
      while (i < words.size() && mt::is_ws(mt::char_at(words, i))) i += base::decode_utf8(words, i).len;
      const std::size_t start = i;
      while (i < words.size() && !mt::is_ws(mt::char_at(words, i))) i += base::decode_utf8(words, i).len;
      // Words of a `qw` list bypass `interpret_string`: `qw($Bin/lib)` yields the literal text
      // `$Bin/lib`, not a script-relative entry.
      if (i > start) out.push_back({std::string(words.substr(start, i - start)), false});
    }
    return;
  }

  if (args.size() >= 2 && args.front() == '(' && args.back() == ')') {
    extract_quoted_list(args.substr(1, args.size() - 2), out);
  } else {
    extract_quoted_list(args, out);
  }
}

// Each round skips separators and comments, then takes one string. Commas and white space are
// skipped as one run, so `'a',, 'b'` yields both strings.
void extract_quoted_list(std::string_view list, std::vector<UseLibEntry>& out) {
  std::size_t i = 0;
  while (true) {
    while (i < list.size()) {
      const auto d = base::decode_utf8(list, i);
      if (d.cp != ',' && !mt::is_ws(d.cp)) break;
      i += d.len;
    }
    if (i >= list.size()) return;
    if (list[i] == '#') {
      const auto nl = list.find('\n', i);
      if (nl == std::string_view::npos) return;
      i = nl + 1;
      continue;
    }
    const char quote = list[i];
    if (quote != '\'' && quote != '"') return;
    const std::size_t j = base::closing_quote(list, i);
    // An unterminated string adds nothing, but entries found before it remain in `out`.
    if (j == std::string_view::npos) return;
    out.push_back(interpret_string(list.substr(i + 1, j - i - 1)));
    i = j + 1;
  }
}

} // namespace vandrel::perl
