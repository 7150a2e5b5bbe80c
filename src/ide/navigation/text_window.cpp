// Window and pattern recognisers for navigation; see text_window.hpp.
#include "ide/navigation/text_window.hpp"

#include "perl/heredoc_checks/heredoc_anti_pattern_regex.hpp"

#include <array>

namespace vandrel::ide::navigation {

namespace {

namespace rx = perl::heredoc_anti_patterns;

// Cuts a short stretch of text around the cursor and recognises name shapes in it, such as a class
// before an arrow, a label or a method call. The enumerator's value is the index into the pattern
// array, so the two must keep the same order. Matches are reported as byte offsets into the text
// that was searched; for a window, adding its start gives the place in the document. The plain
// identifier lookup scans bytes by hand and needs no pattern.
const rx::Regex& nav_pattern(WindowPattern which) {
  static const std::array<rx::Regex, 7> patterns{
      rx::Regex(R"(([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*)\s*->)"),
      rx::Regex(R"(\bgoto\s+([A-Za-z_][A-Za-z0-9_]*))"),
      rx::Regex(R"((?m)^\s*([A-Za-z_][A-Za-z0-9_]*)\s*:)"),
      rx::Regex(R"(\bSUPER::([A-Za-z_][A-Za-z0-9_]*))"),
      rx::Regex(R"(([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*))"),
      rx::Regex(R"(([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*)\s*->\s*([A-Za-z_][A-Za-z0-9_]*))"),
      rx::Regex(R"(\$([A-Za-z_][A-Za-z0-9_]*)\s*->\s*([A-Za-z_][A-Za-z0-9_]*))"),
  };
  return patterns[static_cast<std::size_t>(which)];
}

// UTF-8 continuation bytes have the form 10xxxxxx; a window edge on one would split a character.
bool nav_is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
bool nav_is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

// In a long ASCII text of blanks, offset 200 gives bytes 150 to 250 with the cursor at 50.
// Whenever the start moves further back, the cursor's place in the window grows by as much. An
// offset past the end counts as the end.
TextWindow get_text_window_around_offset(std::string_view text, std::size_t offset) {
  const std::size_t p = std::min(offset, text.size());
  std::size_t start = p > 50 ? p - 50 : 0;
  while (start > 0 && start < text.size() && nav_is_continuation(static_cast<unsigned char>(text[start]))) --start;
  // A name cut by the window's edge would read as another name
  // (`tic::Exception::...->new` for a long class name): the window starts
  // before it, within bounds.
  const auto name_byte = [](char c) {
    return c == ':' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  // The floor bounds the walk over a long run of name bytes: a start of 1000 moves back to 488 at
  // the furthest.
  for (const std::size_t floor = start > 512 ? start - 512 : 0; start > floor && name_byte(text[start - 1]);) --start;
  std::size_t end = std::min(p + 50, text.size());
  while (end < text.size() && nav_is_continuation(static_cast<unsigned char>(text[end]))) ++end;
  return TextWindow{start, std::string(text.substr(start, end - start)), p - start};
}

// Captures hold offsets, not text, so the result stays usable after `searched` is gone. Patterns
// with a single group leave group2 empty.
std::vector<PatternMatch> match_all(WindowPattern pattern, std::string_view text) {
  std::vector<PatternMatch> out;
  const rx::SearchText searched(text);
  for (const rx::RegexMatch& m : nav_pattern(pattern).find_all(searched)) {
    PatternMatch pm{Capture{m.start, m.end}, std::nullopt, std::nullopt};
    if (m.groups.size() > 1 && m.groups[1]) pm.group1 = Capture{m.groups[1]->first, m.groups[1]->second};
    if (m.groups.size() > 2 && m.groups[2]) pm.group2 = Capture{m.groups[2]->first, m.groups[2]->second};
    out.push_back(pm);
  }
  return out;
}

// Looks at the second group alone, so it can be true only for the last two patterns, whose second
// group is the method name.
bool cursor_in_regex_capture(WindowPattern pattern, std::string_view text, std::size_t cursor) {
  for (const PatternMatch& m : match_all(pattern, text))
    if (m.group2 && m.group2->holds(cursor)) return true;
  return false;
}

// Asking for group 2 also requires group 1, so the caller can read both sides: in `Foo->bar` with
// the cursor at 5, group1 is 0 to 3 and group2 is 5 to 8. Other group numbers find nothing.
std::optional<PatternMatch> first_match_at(WindowPattern pattern, std::string_view text, std::size_t cursor,
                                           int group) {
  for (const PatternMatch& m : match_all(pattern, text)) {
    if (group == 1 && m.group1 && m.group1->holds(cursor)) return m;
    if (group == 2 && m.group1 && m.group2 && m.group2->holds(cursor)) return m;
  }
  return std::nullopt;
}

// Grows both ways from the offset, so a cursor right after the last letter still finds the name:
// offset 8 in `Foo::bar;` gives 0 to 8. A lone colon, as after a label, ends the name.
std::optional<Capture> identifier_at(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return std::nullopt;
  const auto part_of_name = [&](std::size_t i) {
    if (nav_is_word(text[i])) return true;
    // "::" between name parts.
    return text[i] == ':' && ((i + 1 < text.size() && text[i + 1] == ':') || (i > 0 && text[i - 1] == ':'));
  };
  std::size_t start = offset;
  while (start > 0 && part_of_name(start - 1)) --start;
  std::size_t end = offset;
  while (end < text.size() && part_of_name(end)) ++end;
  while (start < end && text[start] == ':') ++start;
  while (end > start && text[end - 1] == ':') --end;
  // Colons at either end were trimmed, so `::` alone is no name and `Foo::` gives `Foo`, whose
  // span may end before the offset.
  if (start == end) return std::nullopt;
  return Capture{start, end};
}

// The methods every Perl class inherits from UNIVERSAL; the comparison is case-sensitive.
bool is_universal_method(std::string_view name) {
  return name == "can" || name == "isa" || name == "DOES" || name == "VERSION";
}

} // namespace vandrel::ide::navigation
