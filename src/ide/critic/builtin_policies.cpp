// The built-in policies: line scans over the text.
#include "ide/critic/builtin_policies.hpp"

#include "base/text.hpp"
#include "semantic/support/chars.hpp"

#include <string>

namespace vandrel::ide::critic {

namespace {

// Scans Perl source text line by line or byte by byte for five known patterns and reports them as
// violations, without parsing the language. The analyzer's entry point runs the scans one after
// another over the same text and joins their results, so the order of the calls fixes the order of
// the findings. The scans share only small helpers for word boundaries, comment cutting and
// building a violation, and they keep no state between calls. The two scans for file opening
// attach a range; the other findings carry the default one.
bool builtin_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::vector<base::TextLine> builtin_lines(std::string_view text) {
  std::vector<base::TextLine> out;
  base::for_each_line(text, [&out](const base::TextLine& line) { out.push_back(line); });
  return out;
}

// Gives a view into `line`, so the result lives no longer than the text it came from.
std::string_view code_part(std::string_view line) {
  const std::size_t hash = line.find('#');
  return hash == std::string_view::npos ? line : line.substr(0, hash);
}

Violation builtin_violation(std::string_view policy, std::uint8_t severity, std::string description,
                            std::string explanation, CriticRange range = {}) {
  return {std::string(policy), std::move(description), std::move(explanation), "", range, severity};
}

// Yields either nothing or a single violation: the first matching line ends the search, and only a
// text with no match reaches the final return.
std::vector<Violation> missing_use_statement_violation(std::string_view policy, std::uint8_t severity,
                                                       std::string_view text, std::string_view pragma,
                                                       std::string explanation) {
  for (const auto& line : builtin_lines(text)) {
    // Splitting into words makes indentation and the spacing after `use` irrelevant; a line with a
    // comment before the statement leaves fewer than two words and is skipped.
    const auto words = semantic::chars::split_words(code_part(line.text));
    if (words.size() < 2 || words[0] != "use") continue;
    // The semicolon sticks to the word when no space precedes it: "use strict;" splits into "use"
    // and "strict;", which must lose its end before the comparison.
    std::string_view second = words[1];
    while (!second.empty() && second.back() == ';') second.remove_suffix(1);
    if (second == pragma) return {};
  }
  return {builtin_violation(policy, severity, "Code does not use " + std::string(pragma), std::move(explanation))};
}

// Stops at the first hit, so a text gives at most one violation however many string evals it
// holds.
std::vector<Violation> stringy_eval(std::string_view text) {
  for (const auto& line : builtin_lines(text)) {
    const std::string_view code = code_part(line.text);
    for (std::size_t at = code.find("eval"); at != std::string_view::npos; at = code.find("eval", at + 1)) {
      const std::size_t after = at + 4;
      // Both neighbours are tested so that `medieval` and `evaluate` do not count; the search then
      // goes on one byte further in the same line.
      if (at > 0 && builtin_word_char(code[at - 1])) continue;
      if (after >= code.size() || builtin_word_char(code[after])) continue;
      std::size_t i = after;
      while (i < code.size() && base::is_ascii_space(code[i])) ++i;
      // The next non-space character decides: a quote, a sigil or a backslash means an expression
      // is evaluated, as in `eval $code`, while the brace of `eval {` is not in the set and
      // passes.
      if (i < code.size() && std::string_view("\"$%'@\\").find(code[i]) != std::string_view::npos)
        return {builtin_violation("BuiltinFunctions::ProhibitStringyEval", 2, "Code uses string eval",
                                  "String eval executes dynamically generated code and is difficult to analyze safely")};
    }
  }
  return {};
}

// Looks at the first "open" of each line only, so a line adds at most one violation.
std::vector<Violation> two_arg_open(std::string_view text) {
  std::vector<Violation> out;
  for (const auto& line : builtin_lines(text)) {
    std::size_t lead = 0;
    while (lead < line.text.size() && base::is_ascii_space(line.text[lead])) ++lead;
    const std::string_view rest = line.text.substr(lead);
    const std::size_t at = rest.find("open");
    if (at == std::string_view::npos) continue;
    if (at > 0 && builtin_word_char(rest[at - 1])) continue;
    if (at + 4 < rest.size() && builtin_word_char(rest[at + 4])) continue;
    std::string_view call = rest.substr(at);
    if (const std::size_t hash = call.find('#'); hash != std::string_view::npos) call = call.substr(0, hash);
    if (call.find(',') == std::string_view::npos) continue;
    // Counting ends at the first closing parenthesis or semicolon, or at the end of the line when
    // neither is there. `open(FH, $f);` leaves "open(FH, $f" with one comma and is reported;
    // `open(my $fh, '<', $f);` has two and is not.
    const std::size_t stop = call.find_first_of(");");
    const std::string_view head = call.substr(0, stop);
    std::size_t commas = 0;
    for (const char c : head) commas += c == ',';
    if (commas != 1) continue;
    // Turns the position within the trimmed line back into an offset in the whole text: a line
    // starting at 10 with two leading spaces and "open" right after them gives 12, and the range
    // covers 12 to 16.
    const std::size_t start = line.start + lead + at;
    out.push_back(builtin_violation(
        "InputOutput::ProhibitTwoArgOpen", 3, "Code uses two-argument open",
        "Use three-argument open with an explicit mode to avoid shell interpolation hazards",
        range_for_match(text, start, start + 4)));
  }
  return out;
}

// Searches the whole text rather than single lines, so a line break between `open`, the
// parenthesis and the name does not hide a match.
std::vector<Violation> bareword_filehandles(std::string_view text) {
  std::vector<Violation> out;
  const auto ws = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  for (std::size_t at = text.find("open"); at != std::string_view::npos; at = text.find("open", at + 1)) {
    if (at > 0 && builtin_word_char(text[at - 1])) continue;
    std::size_t i = at + 4;
    if (i >= text.size() || builtin_word_char(text[i])) continue;
    while (i < text.size() && ws(text[i])) ++i;
    if (i >= text.size() || text[i] != '(') continue;
    ++i;
    while (i < text.size() && ws(text[i])) ++i;
    // The text ended after the parenthesis, so no later match is possible and the whole scan can
    // stop.
    if (i >= text.size()) break;
    // Only names that start with a capital and go on with capitals, digits or underscores are
    // taken; `open(my $fh, ...)` drops out here.
    if (!(text[i] >= 'A' && text[i] <= 'Z')) continue;
    const std::size_t id_start = i;
    while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= '0' && text[i] <= '9') || text[i] == '_'))
      ++i;
    const std::size_t id_end = i;
    while (i < text.size() && ws(text[i])) ++i;
    // The comma confirms that the name is the whole first argument. The range marks the name
    // alone, not the call.
    if (i < text.size() && text[i] == ',')
      out.push_back(builtin_violation("InputOutput::ProhibitBarewordFileHandles", 4, "Code uses a bareword filehandle",
                                      "Use lexical filehandles (e.g. my $fh) for safer IO",
                                      range_for_match(text, id_start, id_end)));
  }
  return out;
}

} // namespace

CriticRange range_for_match(std::string_view text, std::size_t start, std::size_t end) {
  const CriticPosition from = position_for_byte_offset(text, start);
  std::uint32_t chars = 0;
  // Counts the bytes that are not UTF-8 continuation bytes, so a two-byte character adds one
  // column. The end reuses the start's line, which is why the span must not cross a line break.
  for (std::size_t i = start; i < end && i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
  return {from, {end, from.line, from.column + chars}};
}

std::vector<Violation> BuiltInAnalyzer::analyze(std::string_view text) {
  std::vector<Violation> out = missing_use_statement_violation("TestingAndDebugging::RequireUseStrict", 3, text,
                                                               "strict", "Always use strict to catch common mistakes");
  for (auto& v : missing_use_statement_violation("TestingAndDebugging::RequireUseWarnings", 3, text, "warnings",
                                                 "Always use warnings to catch potential issues"))
    out.push_back(std::move(v));
  // One call can appear in both of the next two lists: `open(FH, $f);` is a bareword handle and a
  // two-argument open.
  for (auto& v : bareword_filehandles(text)) out.push_back(std::move(v));
  for (auto& v : two_arg_open(text)) out.push_back(std::move(v));
  for (auto& v : stringy_eval(text)) out.push_back(std::move(v));
  return out;
}

} // namespace vandrel::ide::critic
