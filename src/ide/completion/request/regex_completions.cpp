// Regex flags right after the closing delimiter of a match, substitution or
// transliteration, and pattern building blocks inside a regex.
#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "ide/completion/ranking/ranking.hpp"
#include "ide/completion/request/request.hpp"

namespace vandrel::ide::completion::request {

namespace {

struct RxFlag {
  std::string_view flag, documentation;
};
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
constexpr RxFlag kTranslitFlags[] = {
    {"c", "complement the search list"},
    {"d", "delete characters not in replacement list"},
    {"s", "squash duplicate replaced characters"},
};

struct RxPattern {
  std::string_view label, insert_text, category, documentation, sort_text;
};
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
static_assert(std::size(kPatterns) == 38);

bool rx_flag_letter(char c) { return std::string_view("acdegilmprsux").find(c) != std::string_view::npos; }
bool rx_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view rx_trim(std::string_view s) {
  while (!s.empty() && rx_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && rx_space(s.back())) s.remove_suffix(1);
  return s;
}

std::size_t rx_count_slashes(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '/') ++n;
  }
  return n;
}

enum class RxLiteral { None, Match, Translit };

// Whether the statement text `t` ends with a closed literal, and which kind.
RxLiteral rx_closed_literal(std::string_view t) {
  t = rx_trim(t);
  for (int guard = 0; guard < 64; ++guard) {
    if (t.substr(0, 3) == "tr/") return rx_count_slashes(t.substr(2)) == 3 ? RxLiteral::Translit : RxLiteral::None;
    if (t.substr(0, 2) == "y/") return rx_count_slashes(t.substr(1)) == 3 ? RxLiteral::Translit : RxLiteral::None;
    if (t.substr(0, 2) == "s/") return rx_count_slashes(t.substr(1)) == 3 ? RxLiteral::Match : RxLiteral::None;
    const std::size_t op = t.substr(0, 2) == "qr" ? 2 : (!t.empty() && t[0] == 'm' ? 1 : 0);
    if (op > 0 && t.size() > op) {
      const char d = t[op];
      const auto ud = static_cast<unsigned char>(d);
      // A letter or digit after "m"/"qr" makes it a word such as `my`: look further.
      if (!(std::isalnum(ud) || rx_space(d) || ud >= 0x80)) {
        char close = d;
        if (d == '(') close = ')';
        else if (d == '<') close = '>';
        else if (d == '[') close = ']';
        else if (d == '{') close = '}';
        const bool closed = t.size() >= op + 2 && t.back() == close;
        return closed ? RxLiteral::Match : RxLiteral::None;
      }
    }
    std::size_t bind = t.find("=~");
    if (bind == std::string_view::npos) bind = t.find("!~");
    if (bind == std::string_view::npos) return RxLiteral::None;
    t = rx_trim(t.substr(bind + 2));
  }
  return RxLiteral::None;
}

// The literal that just closed at `o`, judged in its statement: the text
// after a ";" before it (the nearest that gives a closed literal, so a ";"
// inside the literal does not cut it), or from the start of the text.
RxLiteral rx_statement_literal(std::string_view text, std::size_t o) {
  std::size_t end = o;
  for (int tries = 0; tries < 16; ++tries) {
    const std::size_t semi = end == 0 ? std::string_view::npos : text.rfind(';', end - 1);
    const std::size_t start = semi == std::string_view::npos ? 0 : semi + 1;
    const RxLiteral found = rx_closed_literal(text.substr(start, o - start));
    if (found != RxLiteral::None) return found;
    if (semi == std::string_view::npos) break;
    end = semi;
  }
  return RxLiteral::None;
}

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
  item.text_edit_range = std::pair{start, end};
  return item;
}

} // namespace

std::optional<CompletionItems> regex_completions(std::string_view text, const CompletionContext& context) {
  const std::size_t position = std::min(context.position, text.size());
  if (position >= 1) {
    std::size_t o = position;
    while (o > 0 && rx_flag_letter(text[o - 1])) --o;
    const std::string_view typed = text.substr(o, position - o);
    // The statement of the literal that just closed decides whether this is a
    // flag position and which flags apply.
    RxLiteral literal = rx_statement_literal(text, o);
    if (literal == RxLiteral::None && o >= 2 && text[o - 1] == '/' && lexical::is_in_regex(text, o - 1))
      literal = RxLiteral::Match;
    if (literal != RxLiteral::None) return rx_flag_items(context, typed, literal == RxLiteral::Translit);
  }
  if (!context.in_regex) return std::nullopt;
  const std::string_view prefix = context.prefix;
  if (!prefix.empty() && (prefix[0] == '$' || prefix[0] == '%' || prefix[0] == '@')) return CompletionItems{};
  const std::size_t nl = position == 0 ? std::string_view::npos : text.rfind('\n', position - 1);
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  const std::string_view line = text.substr(line_start, position - line_start);
  CompletionItems items;
  std::size_t d = 0;
  while (d < line.size()) {
    const std::string_view suffix = line.substr(d);
    bool found = false;
    for (const RxPattern& row : kPatterns) {
      if (row.label.substr(0, suffix.size()) == suffix) {
        found = true;
        items.push_back(rx_pattern_item(row, line_start + d, position));
      }
    }
    if (found) return deduplicate_and_sort(std::move(items));
    const auto ch = base::decode_utf8(line, d);
    d += std::max<std::size_t>(ch.len, 1);
  }
  if (!prefix.empty()) return CompletionItems{};
  for (const RxPattern& row : kPatterns) items.push_back(rx_pattern_item(row, position, position));
  return deduplicate_and_sort(std::move(items));
}

} // namespace vandrel::ide::completion::request
