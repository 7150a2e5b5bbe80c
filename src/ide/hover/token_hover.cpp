// Token hover steps and their fixed tables.
#include "ide/hover/token_hover.hpp"

#include "base/concat.hpp"
#include "base/glossary.hpp"
#include "base/utf8.hpp"
#include "ide/hover/regex_hover.hpp"
#include "ide/hover/variable_cards.hpp"
#include "ide/hover/token_text.hpp"
#include "ide/hover/xs_and_dbi.hpp"
#include "semantic/docs/builtin_docs.hpp"
#include "semantic/docs/test_more_docs.hpp"

#include <array>

namespace vandrel::ide::hover {

namespace {

// A file test operator and its description.
constexpr std::array<base::GlossaryEntry, 27> kFileTestRows{{
    {"-e", "Returns true if FILE exists. If FILE is omitted, tests `$_`."},
    {"-f", "Returns true if FILE is a plain file. If FILE is omitted, tests `$_`."},
    {"-d", "Returns true if FILE is a directory. If FILE is omitted, tests `$_`."},
    {"-r", "Returns true if FILE is readable by the effective user or group ID. If FILE is omitted, tests `$_`."},
    {"-w", "Returns true if FILE is writable by the effective user or group ID. If FILE is omitted, tests `$_`."},
    {"-x", "Returns true if FILE is executable by the effective user or group ID. If FILE is omitted, tests `$_`."},
    {"-o", "Returns true if FILE is owned by the effective user ID. If FILE is omitted, tests `$_`."},
    {"-R", "Returns true if FILE is readable by the real user or group ID. If FILE is omitted, tests `$_`."},
    {"-W", "Returns true if FILE is writable by the real user or group ID. If FILE is omitted, tests `$_`."},
    {"-X", "Returns true if FILE is executable by the real user or group ID. If FILE is omitted, tests `$_`."},
    {"-O", "Returns true if FILE is owned by the real user ID. If FILE is omitted, tests `$_`."},
    {"-z", "Returns true if FILE exists and has zero size. If FILE is omitted, tests `$_`."},
    {"-s", "Returns the file size in bytes in scalar context, or true if FILE has nonzero size. If FILE is omitted, tests `$_`."},
    {"-l", "Returns true if FILE is a symbolic link. If FILE is omitted, tests `$_`."},
    {"-p", "Returns true if FILE is a named pipe (FIFO). If FILE is omitted, tests `$_`."},
    {"-S", "Returns true if FILE is a socket. If FILE is omitted, tests `$_`."},
    {"-u", "Returns true if FILE has the setuid bit set. If FILE is omitted, tests `$_`."},
    {"-g", "Returns true if FILE has the setgid bit set. If FILE is omitted, tests `$_`."},
    {"-k", "Returns true if FILE has the sticky bit set. If FILE is omitted, tests `$_`."},
    {"-t", "Returns true if FILEHANDLE is connected to a tty. If FILEHANDLE is omitted, tests `STDIN`."},
    {"-T", "Returns true if FILE looks like a text file. If FILE is omitted, tests `$_`."},
    {"-B", "Returns true if FILE looks like a binary file. If FILE is omitted, tests `$_`."},
    {"-M", "Returns the file age in days at program start, based on the file's modification time."},
    {"-A", "Returns the file age in days based on the last access time."},
    {"-C", "Returns the file age in days based on the last inode change time."},
    {"-b", "Returns true if FILE is a block special file. If FILE is omitted, tests `$_`."},
    {"-c", "Returns true if FILE is a character special file. If FILE is omitted, tests `$_`."},
}};


// ASCII only, unlike `is_hover_word_char`, which takes letters and digits of any script. The name
// scans below step one byte at a time with it, so a multi-byte character ends a name and is never
// cut in half.
bool token_hover_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The name of a punctuation, caret or `PL_sv_` variable whose sigil or
// first character is at `offset`.
std::optional<std::string> punctuation_variable_at(std::string_view text, std::size_t offset) {
  // Two cursor places count: on the sigil itself, or on the character right after it. For `$!`
  // both lead to the same `sigil_at`, the second by stepping back one character.
  const auto at = base::decode_utf8(text, offset);
  std::size_t sigil_at = 0;
  if (at.cp == U'$' || at.cp == U'%' || at.cp == U'@') {
    if (offset + at.len >= text.size()) return std::nullopt;
    sigil_at = offset;
  } else {
    if (offset == 0) return std::nullopt;
    sigil_at = base::utf8_prev(text, offset);
    const char before = text[sigil_at];
    if (before != '$' && before != '%' && before != '@') return std::nullopt;
  }
  // `%` and `@` pass the tests above but stop here, as the names built below begin with `$`. With
  // the cursor on the `@` of `$@` the result is therefore nothing, and `extract_token_hover` finds
  // that card later through the whole word `$@`.
  if (text[sigil_at] != '$' || sigil_at + 1 >= text.size()) return std::nullopt;
  const std::string_view rest = text.substr(sigil_at + 1);
  const char c = rest[0];
  // The length test keeps `rest[1]` in range when `$^` ends the text. A letter of either case is
  // accepted; one without a card gives a name that the lookup in the caller turns down.
  if (c == '^' && rest.size() > 1 && ((rest[1] >= 'a' && rest[1] <= 'z') || (rest[1] >= 'A' && rest[1] <= 'Z'))) {
    std::string name = "$^";
    name += rest[1];
    return name;
  }
  // Has to precede the word-byte test below, which would turn the `P` away. The loop starts at 0
  // and takes the full name, so `$PL_sv_undef` comes back whole.
  if (rest.substr(0, 6) == "PL_sv_") {
    std::size_t end = 0;
    while (end < rest.size() && token_hover_word_byte(rest[end])) ++end;
    std::string name = "$";
    name += rest.substr(0, end);
    return name;
  }
  // Letters, digits and `_` are left to the caller's word lookup, which is how `$_`, `$0` and `$1`
  // get their cards.
  if (token_hover_word_byte(c)) return std::nullopt;
  // Each character listed here has a row in `kSpecialVariableCards`.
  if (std::string_view("!$&'+,./;?@\\`|").find(c) != std::string_view::npos) return std::string("$") + c;
  return std::nullopt;
}

// Tries the cursor as the dash first, then as the letter after a dash: in `-e $file` both
// positions give the card of `-e`.
std::optional<std::string> file_test_at(std::string_view text, std::size_t offset) {
  const auto at = base::decode_utf8(text, offset);
  if (at.cp == U'-' && offset + 1 < text.size()) {
    const auto next = base::decode_utf8(text, offset + 1);
    if (auto card = file_test_card(text.substr(offset, 1 + next.len))) return card;
  }
  std::size_t dash = 0, letter = 0;
  // At offset 0 no character precedes the cursor, so the dash can only be the first character and
  // the letter the one after it. Otherwise the cursor is on the letter and the dash is looked for
  // one character back.
  if (offset == 0) {
    letter = at.len;
  } else {
    dash = base::utf8_prev(text, offset);
    letter = offset;
  }
  if (text[dash] != '-' || letter >= text.size()) return std::nullopt;
  std::string op = "-";
  // Takes the whole character, not one byte, so a multi-byte letter reaches the table lookup
  // intact and simply finds no row.
  op += text.substr(letter, base::decode_utf8(text, letter).len);
  return file_test_card(op);
}

// A `::`-joined name around the cursor; `sub_call` when the cursor is on its
// last name and the name is no variable (`$Pkg::x`), class (`Pkg->new`) or
// hash key (`Pkg::Name => 1`): `Pkg::name(...)` calls that sub.
struct QualifiedName {
  // Without a sigil and without trailing colons, but with leading ones kept: `$Foo::Bar` gives
  // `Foo::Bar`, and `::f` stays `::f`.
  std::string name;
  bool sub_call = false;
};

// Widens from the cursor in both directions over word bytes and colon pairs. A single colon stops
// the scan, so in `a ? b:c` the names stay apart.
QualifiedName qualified_name_at(std::string_view text, std::size_t offset) {
  std::size_t start = offset;
  while (start > 0) {
    if (token_hover_word_byte(text[start - 1])) {
      --start;
    } else if (start >= 2 && text[start - 1] == ':' && text[start - 2] == ':') {
      start -= 2;
    } else {
      break;
    }
  }
  std::size_t end = offset;
  while (end < text.size()) {
    if (token_hover_word_byte(text[end])) {
      ++end;
    } else if (end + 1 < text.size() && text[end] == ':' && text[end + 1] == ':') {
      end += 2;
    } else {
      break;
    }
  }
  std::string_view name = text.substr(start, end - start);
  // Noted before the colons are trimmed, because `Foo::Bar::` and `Foo::Bar` look the same
  // afterwards and the first must not count as a sub call.
  const bool trailing_colons = name.ends_with("::");
  while (!name.empty() && name.back() == ':') name.remove_suffix(1);
  QualifiedName out{std::string(name)};
  const std::size_t last = name.rfind("::");
  // In `Carp::croak` the last `::` is at 4, so the cursor must be at least 6 bytes past the start
  // to be on `croak`. On `Carp` the name is still returned whole, with `sub_call` false.
  if (last == std::string_view::npos || trailing_colons || offset < start + last + 2) return out;
  if (start > 0 && std::string_view("$@%*").find(text[start - 1]) != std::string_view::npos) return out;
  std::size_t after = end;
  while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
  const std::string_view rest = text.substr(after);
  out.sub_call = !rest.starts_with("->") && !rest.starts_with("=>");
  return out;
}

bool token_hover_has_sigil(std::string_view word) {
  return !word.empty() && (word.front() == '$' || word.front() == '@' || word.front() == '%');
}

// A card of a bold title, the signature in a `language` code block, and the
// description.
std::string signature_card(std::string_view title, std::string_view language, std::string_view signature,
                           std::string_view description) {
  return base::concat("**", title, "**\n\n```", language, "\n", signature, "\n```\n\n", description);
}

} // namespace

std::optional<std::string> file_test_card(std::string_view op) {
  const auto description = base::glossary_text(kFileTestRows, op);
  if (!description) return std::nullopt;
  // The signature shows both forms, with and without operand: `-e` gives `-e FILE` and then `-e`
  // on its own line.
  const std::string_view operand = op == "-t" ? " FILEHANDLE\n" : " FILE\n";
  return signature_card("File Test Operator", "", base::concat(op, operand, op), *description);
}

std::optional<std::string> builtin_card(std::string_view word) {
  const auto doc = semantic::docs::get_builtin_documentation(word);
  if (!doc) return std::nullopt;
  return signature_card("Built-in Function", "", doc->signature, doc->description);
}

std::optional<std::string> test_more_card(std::string_view name) {
  for (const auto& function : semantic::docs::test_more_functions()) {
    if (function.name != name) continue;
    return signature_card("Test::More", "perl", function.signature, function.description);
  }
  return std::nullopt;
}

std::string generic_card(std::string_view word) {
  return base::concat("**Perl**: `", word, "`");
}

std::optional<std::string> extract_xs_api_hover(std::string_view uri, std::string_view text, std::size_t offset) {
  if (!source_is_xs(text, uri)) return std::nullopt;
  const std::string word = get_token_at_position_static(text, offset);
  // A view into `word`, which has to stay alive until the lookup is done. Sigils are dropped
  // because the table is searched by bare name.
  std::string_view bare = word;
  while (!bare.empty() && (bare.front() == '$' || bare.front() == '%' || bare.front() == '@')) bare.remove_prefix(1);
  const auto entry = find_xs_api_entry(bare);
  if (!entry) return std::nullopt;
  return signature_card("XS / Perl C API", "c", entry->signature, entry->description);
}

HoverOutcome extract_token_hover(std::string_view text, std::size_t offset, std::string_view uri) {
  // Moves back to the start of the character, since the steps below decode from `offset` and look
  // one character behind it.
  offset = base::utf8_floor(text, offset);
  const std::string word = get_token_at_position_static(text, offset);

  if (auto card = regex_hover_card(text, offset)) return HoverCard{std::move(*card)};
  // An offset at the end of the text has no character to decode. The word lookup still works
  // there, as it steps back to the last character.
  if (offset < text.size()) {
    if (auto name = punctuation_variable_at(text, offset))
      if (auto card = get_special_variable_hover(*name)) return HoverCard{std::move(*card)};
    // This and the punctuation step must run before the empty-word test: on the `-` of `-e` or the
    // `!` of `$!` the word is empty, and the hover would end with nothing.
    if (auto card = file_test_at(text, offset)) return HoverCard{std::move(*card)};
  }
  if (word.empty()) return HoverNothing{};
  if (auto card = get_special_variable_hover(word)) return HoverCard{std::move(*card)};

  // Builtin and Test::More cards describe functions; a variable that shares
  // a function's name (`$length`, `$ok`) is not that function, nor is a
  // package's sub (`Carp::croak`, `Time::HiRes::time`); `CORE::` names are.
  const bool is_variable = token_hover_has_sigil(word);
  const QualifiedName qualified = offset < text.size() ? qualified_name_at(text, offset) : QualifiedName{};
  const bool package_sub = qualified.sub_call && !qualified.name.starts_with("CORE::");
  if (!is_variable && !package_sub)
    if (auto card = builtin_card(word)) return HoverCard{std::move(*card)};
  // Follows the builtin step, so a word known to both gets the builtin card. Variables are let
  // through, since the sigils are stripped inside.
  if (auto card = extract_xs_api_hover(uri, text, offset)) return HoverCard{std::move(*card)};
  if (!is_variable) {
    if (text.find("use Test::More") != std::string_view::npos || text.find("use Test2") != std::string_view::npos)
      if (auto card = test_more_card(word)) return HoverCard{std::move(*card)};
    // Needs the text before the `->` as well as the word: for `$dbh->prepare` the lookup gets
    // `$dbh` and `prepare`. Without an arrow there is no receiver and the step is passed over.
    if (text.find("use DBI") != std::string_view::npos)
      if (auto receiver = extract_arrow_receiver(text, offset))
        if (auto doc = get_dbi_method_documentation(*receiver, word))
          return HoverCard{signature_card("DBI Method", "perl", doc->first, doc->second)};
  }

  if (qualified.name.find("::") != std::string::npos) {
    // With the cursor on `CORE` in `CORE::length` the word is just `CORE`; only the joined name
    // can lead to the builtin.
    if (auto card = builtin_card(qualified.name)) return HoverCard{std::move(*card)};
    // `SUPER::m` walks the parents and `::f` is `main::f`: no module file
    // holds either, so a module card could only say "not found".
    const std::string_view q = qualified.name;
    // Each `rfind(prefix, 0) != 0` means "does not start with". The names held back here fall to
    // the generic card below, which shows the bare word: `SUPER::new` with the cursor on `new`
    // gives `new`.
    if (q.rfind("::", 0) != 0 && q.rfind("SUPER::", 0) != 0 && q.rfind("main::", 0) != 0)
      return ModuleRequest{qualified.name, offset, package_sub};
  }
  // Last resort, so a non-empty word always gets an answer of some kind.
  return HoverCard{generic_card(word)};
}

} // namespace vandrel::ide::hover
