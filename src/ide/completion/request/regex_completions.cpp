// Regex flags right after the closing delimiter of a match, substitution or
// transliteration, and pattern building blocks inside a regex.
#include <algorithm>
#include <span>
#include <string>

#include "base/utf8.hpp"
#include "ide/completion/ranking/ranking.hpp"
#include "ide/completion/request/request.hpp"

namespace vandrel::ide::completion::request {

namespace {

struct RxFlag {
  std::string_view flag, documentation;
};
// Matches and substitutions share this table, so `e` is also offered after a plain match and only
// its text limits it to s///. The row order has no effect, as the items are sorted later.
constexpr RxFlag kMatchFlags[] = {
    {"g", "global — match/substitute all occurrences"},
    {"i", "case-insensitive match"},
    {"m", "multi-line — ^ and $ match line boundaries"},
    {"s", "single-line — . matches newline"},
    {"x", "extended — allow whitespace and comments in pattern"},
    {"e", "evaluate replacement as Perl expression (s/// only)"},
    {"r", "return modified copy, don't modify original (5.14+)"},
    {"a", "restrict \\d, \\s, \\w to ASCII"},
    {"p", "preserve pre/post match strings in $`, $&, $'"},
};
// A table of its own, because `s` means something else here than after a match.
constexpr RxFlag kTranslitFlags[] = {
    {"c", "complement the search list"},
    {"d", "delete characters not in replacement list"},
    {"s", "squash duplicate replaced characters"},
};

// The label is both what the user sees and what the typed text is compared with, so it must be
// spelled as one would type it. The insert text may hold `${1}` stops. The leading digit of the
// sort text groups the rows: classes, anchors, quantifiers, groups, then common patterns.
struct RxPattern {
  std::string_view label, insert_text, category, documentation, sort_text;
};
// Labels must stay unique, since deduplicate_and_sort keeps one item per label. Sort texts compare
// byte by byte, which puts `\D` ahead of `\d`.
constexpr RxPattern kPatterns[] = {
    {"\\d", "\\d", "character class", "Match a digit character [0-9]", "0_charclass_d"},
    {"\\w", "\\w", "character class", "Match a word character [a-zA-Z0-9_]", "0_charclass_w"},
    {"\\s", "\\s", "character class", "Match a whitespace character", "0_charclass_s"},
    {"\\D", "\\D", "character class", "Match a non-digit character", "0_charclass_D"},
    {"\\W", "\\W", "character class", "Match a non-word character", "0_charclass_W"},
    {"\\S", "\\S", "character class", "Match a non-whitespace character", "0_charclass_S"},
    {"\\h", "\\h", "character class", "Match a horizontal whitespace character", "0_charclass_h"},
    {"\\H", "\\H", "character class", "Match a non-horizontal whitespace character", "0_charclass_H"},
    {"\\v", "\\v", "character class", "Match a vertical whitespace character", "0_charclass_v"},
    {"\\V", "\\V", "character class", "Match a non-vertical whitespace character", "0_charclass_V"},
    {"\\R", "\\R", "character class", "Match a Unicode linebreak sequence", "0_charclass_R"},
    {"[...]", "[${1}]", "character class", "Custom character class", "0_charclass_custom"},
    {"[^...]", "[^${1}]", "character class", "Negated character class", "0_charclass_negated"},
    {"^", "^", "anchor", "Match start of string (or line in /m mode)", "1_anchor_caret"},
    {"$", "$", "anchor", "Match end of string (or line in /m mode)", "1_anchor_dollar"},
    {"\\b", "\\b", "anchor", "Match word boundary", "1_anchor_b"},
    {"\\B", "\\B", "anchor", "Match non-word boundary", "1_anchor_B"},
    {"\\A", "\\A", "anchor", "Match absolute start of string", "1_anchor_A"},
    {"\\z", "\\z", "anchor", "Match absolute end of string", "1_anchor_z"},
    {"\\Z", "\\Z", "anchor", "Match end of string (before optional final newline)", "1_anchor_Z"},
    {"*", "*", "quantifier", "Match zero or more times (greedy)", "2_quant_star"},
    {"+", "+", "quantifier", "Match one or more times (greedy)", "2_quant_plus"},
    {"?", "?", "quantifier", "Match zero or one time", "2_quant_question"},
    {"{n}", "{${1:n}}", "quantifier", "Match exactly n times", "2_quant_exact"},
    {"{n,}", "{${1:n},}", "quantifier", "Match n or more times", "2_quant_min"},
    {"{n,m}", "{${1:n},${2:m}}", "quantifier", "Match between n and m times", "2_quant_range"},
    {"(...)", "(${1})", "group", "Capturing group", "3_group_capture"},
    {"(?:...)", "(?:${1})", "group", "Non-capturing group", "3_group_noncapture"},
    {"(?=...)", "(?=${1})", "group", "Positive lookahead", "3_group_lookahead"},
    {"(?!...)", "(?!${1})", "group", "Negative lookahead", "3_group_neg_lookahead"},
    {"(?<=...)", "(?<=${1})", "group", "Positive lookbehind", "3_group_lookbehind"},
    {"(?<!...)", "(?<!${1})", "group", "Negative lookbehind", "3_group_neg_lookbehind"},
    {"(?<name>...)", "(?<${1:name}>${2})", "group",
     "Named capture group (Perl 5.10+). Capture is available as $+{name}.", "3_group_named_capture"},
    {"\\d+", "\\d+", "common pattern", "One or more digits", "4_pattern_digits"},
    {"\\w+", "\\w+", "common pattern", "One or more word characters", "4_pattern_word"},
    {"\\s+", "\\s+", "common pattern", "One or more whitespace characters", "4_pattern_space"},
    {".*?", ".*?", "common pattern", "Non-greedy match of any characters", "4_pattern_nongreedy_any"},
    {".+?", ".+?", "common pattern", "Non-greedy match of one or more characters", "4_pattern_nongreedy_plus"},
};
// Adding or removing a row must change this count too, so a row lost by accident stops the build.
static_assert(std::size(kPatterns) == 38);

// Accepts more letters than the tables offer, such as `l` and `u`, so that a run holding them can
// still be followed back to the delimiter.
bool rx_flag_letter(char c) { return std::string_view("acdegilmprsux").find(c) != std::string_view::npos; }
// Offers the flags not yet typed: after `/ab/g` the `g` row is skipped and the other eight remain,
// sorted by letter.
CompletionItems rx_flag_items(const CompletionContext& context, std::string_view typed, bool translit) {
  CompletionItems items;
  const std::span<const RxFlag> table = translit ? std::span<const RxFlag>(kTranslitFlags) : kMatchFlags;
  for (const RxFlag& row : table) {
    if (typed.find(row.flag) != std::string_view::npos) continue;
    CompletionItem item;
    item.label = std::string(row.flag);
    item.kind = CompletionKind::Keyword;
    item.detail = "regex flag";
    item.documentation = std::string(row.documentation);
    item.insert_text = std::string(row.flag);
    item.sort_text = "5_flag_" + std::string(row.flag);
    item.filter_text = std::string(row.flag);
    // An empty range at the cursor inserts the new flag behind those already typed and replaces
    // none of them.
    item.text_edit_range = std::pair{context.position, context.position};
    items.push_back(std::move(item));
  }
  return deduplicate_and_sort(std::move(items));
}

CompletionItem rx_pattern_item(const RxPattern& row, std::size_t start, std::size_t end) {
  CompletionItem item;
  item.label = std::string(row.label);
  item.kind = CompletionKind::Snippet;
  item.detail = "regex " + std::string(row.category);
  item.documentation = std::string(row.documentation);
  item.insert_text = std::string(row.insert_text);
  item.sort_text = std::string(row.sort_text);
  item.filter_text = std::string(row.label);
  // The range covers the part already typed, so choosing `\d+` after `\d` replaces those two
  // characters and does not append to them.
  item.text_edit_range = std::pair{start, end};
  return item;
}

} // namespace

// Tries the flag position first and the pattern position second. The result has three meanings:
// items to show, an empty list for a regex where nothing fits, and nullopt for a cursor that is in
// neither place, which lets the caller go on to the dispatch.
std::optional<CompletionItems> regex_completions(std::string_view text, const CompletionContext& context,
                                                 const lexical::LexicalGuards& guards) {
  const std::size_t position = std::min(context.position, text.size());
  if (position >= 1) {
    // Steps back over the flag letters already typed. In `$x =~ /ab/gi` at position 12, `o` stops
    // at 10, `typed` is `gi`, and the guards are asked about the byte at 9.
    std::size_t o = position;
    while (o > 0 && rx_flag_letter(text[o - 1])) --o;
    // The guards' answer is an optional bool: being engaged means a literal closes there, and its
    // value picks the transliteration table. A false value is therefore still a hit.
    const std::string_view typed = text.substr(o, position - o);
    // A flag position is one right after the delimiter that closes a regex
    // literal, followed from the start of the text; the literal's operator
    // picks the flags.
    if (o >= 1)
      if (const auto translit = guards.regex_closes_at(o - 1)) return rx_flag_items(context, typed, *translit);
  }
  // Must follow the flag test, because a cursor behind the closing delimiter needs flags even when
  // it does not count as inside the regex.
  if (!context.in_regex) return std::nullopt;
  const std::string_view prefix = context.prefix;
  // A sigil starts a variable, so patterns are held back; the empty list also keeps the dispatch
  // from running.
  if (!prefix.empty() && (prefix[0] == '$' || prefix[0] == '%' || prefix[0] == '@')) return CompletionItems{};
  const std::size_t nl = position == 0 ? std::string_view::npos : text.rfind('\n', position - 1);
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  const std::string_view line = text.substr(line_start, position - line_start);
  CompletionItems items;
  // Looks for the longest end of the line that begins some label. `d` grows from the line start,
  // so the first hit is the longest. For the line `$x =~ /a\d` nothing fits until `d` is 8, where
  // the rest `\d` begins both `\d` and `\d+`; both then replace bytes 8 to 10.
  std::size_t d = 0;
  while (d < line.size()) {
    // Never empty, thanks to the loop condition; an empty rest would match every row.
    const std::string_view suffix = line.substr(d);
    bool found = false;
    for (const RxPattern& row : kPatterns) {
      // A label shorter than the rest is compared whole and fails, so the typed text must be a
      // beginning of the label or equal to it.
      if (row.label.substr(0, suffix.size()) == suffix) {
        found = true;
        items.push_back(rx_pattern_item(row, line_start + d, position));
      }
    }
    // Stops only after the whole table has been tried for this rest, so rows with the same
    // beginning appear together: `(?` brings the lookarounds, the non-capturing group and the
    // named one.
    if (found) return deduplicate_and_sort(std::move(items));
    const auto ch = base::decode_utf8(line, d);
    // Steps by whole characters so that no comparison starts inside one, and by at least one byte
    // so that the loop ends on text that does not decode.
    d += std::max<std::size_t>(ch.len, 1);
  }
  // A word under way that begins no pattern is literal text, so nothing is offered. Only an empty
  // prefix gets the whole table, inserted at the cursor.
  if (!prefix.empty()) return CompletionItems{};
  for (const RxPattern& row : kPatterns) items.push_back(rx_pattern_item(row, position, position));
  return deduplicate_and_sort(std::move(items));
}

} // namespace vandrel::ide::completion::request
