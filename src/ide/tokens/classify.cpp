// The lexical pass, the tree walk and their merge.
#include "ide/tokens/classify.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <unordered_map>

#include "base/line_breaks.hpp"
#include "base/line_index.hpp"
#include "base/utf16.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "lexer/perl_lexer.hpp"
#include "lexer/unicode.hpp"
#include "parser/syntax/walk.hpp"
#include "perl/heredoc_checks/heredoc_anti_pattern_regex.hpp"

namespace vandrel::ide::tokens {

namespace {

namespace kinds = parser::kinds;
using lexer::TokenType;
using perl::heredoc_anti_patterns::Regex;
using perl::heredoc_anti_patterns::SearchText;

// Produces the semantic tokens of a Perl document from two passes over the same text and a merge.
// The tree pass marks names and variables when there is a tree; the lexical pass marks keywords,
// operators, strings and numbers, and finds comments and POD in the gaps between the lexer's
// tokens. Both hand byte spans to one Placer, which turns them into lines and UTF-16 columns and
// drops spans it cannot place. classify_document joins the two lists and has overlaps removed, and
// collect_semantic_tokens encodes the result as deltas.
constexpr std::uint32_t type_of(TokenKind kind) { return static_cast<std::uint32_t>(kind); }

// Places byte spans of the text on its lines.
class Placer {
 public:
  // Keeps a view of the text and a reference to the line table, so both must outlive the Placer
  // and belong to the same text.
  Placer(std::string_view text, const base::LineStartsCache& lines) : text_(text), lines_(lines) {}

  // A token over [start, end) when it sits on one line and is not empty.
  void one_line(std::size_t start, std::size_t end, TokenKind kind, std::uint32_t modifiers,
                std::vector<RawToken>& out) const {
    // A span that cannot be placed is dropped without a sign; injected_body finds out by comparing
    // the size of `out` before and after.
    if (start >= end || end > text_.size()) return;
    const base::LineCol from = position(start);
    const base::LineCol to = position(end);
    // `end` is exclusive, so a span that takes in its line break ends at column 0 of the next line
    // and is dropped here.
    if (from.line != to.line || to.column <= from.column) return;
    out.push_back({from.line, from.column, to.column - from.column, type_of(kind), modifiers});
  }

  // The same for a span that may cross lines: one token per line it covers
  // (clients without multi-line token support take no other form).
  void per_line(std::size_t start, std::size_t end, TokenKind kind, std::uint32_t modifiers,
                std::vector<RawToken>& out) const {
    if (start >= end || end > text_.size()) return;
    const base::LineCol from = position(start);
    const base::LineCol to = position(end);
    if (from.line == to.line) {
      if (to.column > from.column)
        out.push_back({from.line, from.column, to.column - from.column, type_of(kind), modifiers});
      return;
    }
    for (std::uint32_t line = from.line; line <= to.line; ++line) {
      const std::uint32_t first = line == from.line ? from.column : 0;
      const std::uint32_t last = line == to.line ? to.column : content_width(line);
      if (last > first) out.push_back({line, first, last - first, type_of(kind), modifiers});
    }
  }

 private:
  // UTF-16 width of a line's content, its break left out.
  std::uint32_t content_width(std::uint32_t line) const {
    const auto& starts = lines_.line_starts();
    std::size_t end = line + 1 < starts.size() ? starts[line + 1] : text_.size();
    // The "\n" goes first and then the "\r", so "\r\n" loses both bytes and a lone break of either
    // kind loses one. The checks against the line's start keep an empty line at width 0.
    if (end > starts[line] && text_[end - 1] == '\n') --end;
    if (end > starts[line] && text_[end - 1] == '\r') --end;
    return position(end).column;
  }

  // As the line index converts it; the line found last is tried first, as
  // tokens mostly come in text order.
  base::LineCol position(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    const auto& starts = lines_.line_starts();
    const auto holds = [&](std::size_t line) {
      // A line holds its start but not the next line's start; the last line has no upper bound, so
      // the offset at the end of the text still belongs to it.
      return line < starts.size() && starts[line] <= offset && (line + 1 == starts.size() || offset < starts[line + 1]);
    };
    std::size_t line = last_line_;
    // Tries the remembered line, then the one after it, and searches the whole table only when
    // both fail.
    if (!holds(line)) line = holds(line + 1) ? line + 1 : base::line_of_offset(starts, offset);
    last_line_ = line;
    // Columns count UTF-16 units from the line's start: a two-byte "é" adds 1, a four-byte emoji
    // adds 2.
    return {static_cast<std::uint32_t>(line),
            static_cast<std::uint32_t>(base::utf16_units_between(text_, starts[line], offset))};
  }

  std::string_view text_;
  const base::LineStartsCache& lines_;
  // Only a hint: a stale value costs a search but cannot give a wrong line, as it is checked
  // before use. Const methods write it without a lock, so one Placer must not be shared between
  // threads.
  mutable std::size_t last_line_ = 0;
};

// Decides which of the lexer's keywords get a token. A keyword missing from the list gets none
// from the lexical pass.
bool highlighted_keyword(std::string_view word) {
  static constexpr std::array<std::string_view, 42> kWords = {
      "my",      "if",     "do",      "no",       "our",       "sub",    "use",    "for",     "END",
      "try",     "isa",    "cmp",     "else",     "next",      "last",   "redo",   "goto",    "eval",
      "when",    "INIT",   "local",   "state",    "elsif",     "while",  "until",  "given",   "break",
      "BEGIN",   "CHECK",  "class",   "catch",    "await",     "return", "unless", "method",  "package",
      "require", "foreach", "default", "finally", "continue", "UNITCHECK"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

const Regex& json_key_pattern() {
  // Matches a quoted string and the colon after it; escaped quotes do not end the string. Being
  // static, the pattern is compiled once, on first use.
  static const Regex pattern(R"RE("([^"\\]|\\.)*"\s*:)RE");
  return pattern;
}

const Regex& sql_keyword_pattern() {
  // Case does not matter, and the word boundaries keep ORDER from matching inside "orders".
  static const Regex pattern(
      "(?i)\\b(SELECT|FROM|WHERE|AND|OR|NOT|IN|IS|NULL|LIKE|BETWEEN|JOIN|INNER|LEFT|RIGHT|OUTER|FULL|CROSS|ON|AS|"
      "DISTINCT|GROUP|BY|ORDER|HAVING|LIMIT|OFFSET|UNION|ALL|INSERT|INTO|VALUES|UPDATE|SET|DELETE|CREATE|DROP|"
      "ALTER|TABLE|INDEX|VIEW|RETURNING|WITH|CASE|WHEN|THEN|ELSE|END|EXISTS|EXCEPT|INTERSECT)\\b");
  return pattern;
}

// A heredoc body in an embedded language: the language's tokens, and the
// string between them, line by line.
void injected_body(std::string_view text, std::size_t start, std::size_t end, std::string_view language,
                   const Placer& place, std::vector<RawToken>& out) {
  // Any language other than "json" is read as SQL, so a new name returned by
  // heredoc_injection_language needs its own case here.
  const bool json = language == "json";
  const Regex& pattern = json ? json_key_pattern() : sql_keyword_pattern();
  // Matches are counted from the body's start, so `start` is added back to each offset before
  // placing.
  const SearchText body(text.substr(start, end - start));
  std::size_t string_from = start;
  for (const auto& m : pattern.find_all(body)) {
    std::size_t token_end = m.end;
    if (json) {
      const std::string_view matched = body.view().substr(m.start, m.end - m.start);
      // Leaves the colon out of the key. The last colon is taken because the key may contain one:
      // in "a:b": the colons are at 2 and 5, and the token covers the first 5 bytes.
      token_end = m.start + matched.rfind(':');
    }
    // A key whose colon is on a later line is not placed. string_from then stays where it was, so
    // the next string span covers that text too.
    const std::size_t before = out.size();
    place.one_line(start + m.start, start + token_end, json ? TokenKind::JsonHeredocKey : TokenKind::SqlHeredocKeyword,
                   0, out);
    if (out.size() == before) continue; // the string runs on over it
    // The string before a match is pushed after the match's own token, so the list is not in text
    // order. For "SELECT id" at offset 100, the keyword takes 100 to 106 and the closing call
    // below gives 106 to 109 to the string.
    place.per_line(string_from, start + m.start, TokenKind::String, 0, out);
    string_from = start + token_end;
  }
  place.per_line(string_from, end, TokenKind::String, 0, out);
}

// The parts of an interpolated string: its literal text as "string", its
// simple variables as "variable"; other parts are left to the editor.
void interpolated_parts(const lexer::Token& token, const Placer& place, std::vector<RawToken>& out) {
  const std::string_view whole = token.text;
  // Starts past the opening quote, which gets no token here.
  std::size_t cursor = 1;
  for (const lexer::StringPart& part : token.parts) {
    const bool literal = part.kind == lexer::StringPartKind::Literal;
    if (!literal && part.kind != lexer::StringPartKind::Variable) continue;
    if (part.text.empty() || cursor > whole.size()) continue;
    // Each part is located by searching for its text, and the cursor makes equal parts match
    // successive places. In "$n $n" the first variable is found at 1, the space at 3 and the
    // second variable at 4; searching from the front would find the first one twice.
    const std::size_t at = whole.find(part.text, cursor);
    if (at == std::string_view::npos) continue;
    place.per_line(token.start + at, token.start + at + part.text.size(),
                   literal ? TokenKind::String : TokenKind::Variable, 0, out);
    cursor = at + part.text.size();
  }
}

// The end of a POD block that starts at `at`: past the line that starts
// with "=cut", or `limit`.
std::size_t pod_end(std::string_view text, std::size_t at, std::size_t limit) {
  std::size_t p = at;
  for (;;) {
    // The search starts with the line after `at`, so the block's opening line is not itself tested
    // for "=cut". A block that is never closed runs to `limit`.
    const std::size_t brk = base::find_line_break(text, p);
    if (brk >= limit) return limit;
    const std::size_t line = base::past_line_break(text, brk);
    if (line >= limit) return limit;
    if (text.substr(line, 4) == "=cut") return std::min(limit, base::past_line_break(text, base::find_line_break(text, line)));
    p = line;
  }
}

// The comments and POD between two tokens. The lexer passes over them as
// white space, so what lies between its tokens is white space, comments,
// POD and the terminator lines of heredocs (`after_heredoc`: the stretch
// starts with one).
void trivia(std::string_view text, std::size_t from, std::size_t to, bool after_heredoc, const Placer& place,
            std::vector<RawToken>& out) {
  std::size_t p = from;
  // Steps over the heredoc's terminator line first, so that its word is not examined as trivia.
  if (after_heredoc) p = base::past_line_break(text, std::min(base::find_line_break(text, p), to));
  while (p < to) {
    const char c = text[p];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      ++p;
    } else if (c == '#') {
      const std::size_t end = std::min(base::find_line_break(text, p), to);
      place.one_line(p, end, TokenKind::Comment, 0, out);
      // An "=" used as an operator would have come from the lexer as a token, so one found in a
      // gap opens a POD block.
      p = end;
    } else if (c == '=') {
      const std::size_t end = pod_end(text, p, to);
      place.per_line(p, end, TokenKind::Comment, 0, out);
      p = end;
    } else {
      // Anything else, such as a further heredoc terminator, is skipped to the end of its line.
      p = base::past_line_break(text, std::min(base::find_line_break(text, p), to));
    }
  }
}

// POD written after `__END__` or `__DATA__`: perl's documentation tools read it.
void data_pod(std::string_view text, std::size_t from, std::size_t to, const Placer& place,
              std::vector<RawToken>& out) {
  std::size_t p = from;
  while (p < to) {
    // The body may start in the middle of a line, so the first position has to be tested as well;
    // later ones follow a line break or a finished block.
    const bool line_start = p == 0 || text[p - 1] == '\n' || text[p - 1] == '\r';
    // The cast matters: std::isalpha is undefined for negative values, which bytes above 127 can
    // be where char is signed.
    if (line_start && text[p] == '=' && p + 1 < to && std::isalpha(static_cast<unsigned char>(text[p + 1]))) {
      const std::size_t end = pod_end(text, p, to);
      place.per_line(p, end, TokenKind::Comment, 0, out);
      p = end;
      continue;
    }
    p = base::past_line_break(text, std::min(base::find_line_break(text, p), to));
  }
}

std::vector<RawToken> lexical_tokens(std::string_view text, const Placer& place) {
  std::vector<RawToken> out;
  lexer::PerlLexer lexer(text);
  // Must be set before the first token is read, since the HeredocBody case and the after_heredoc
  // state below depend on those tokens.
  lexer.emit_heredoc_bodies = true;
  // One entry for each heredoc introducer whose body has not come yet. Bodies follow in the order
  // of their introducers, so <<SQL, <<JSON on one line queues sql then json, and the first body
  // takes sql. Introducers with no known language are queued as empty entries to keep the pairs
  // aligned.
  std::deque<std::optional<std::string_view>> heredoc_languages;
  std::optional<lexer::Token> slot;
  std::size_t covered = 0;  // where the last token ended
  bool after_heredoc = false;
  while (lexer.next_token(slot)) {
    const lexer::Token& t = *slot;
    const std::size_t end = std::min(t.end, text.size());
    // The gap is handled before after_heredoc is updated, because the flag has to describe the
    // token before the gap, not the current one.
    if (t.start > covered) trivia(text, covered, std::min(t.start, text.size()), after_heredoc, place, out);
    // Only moves forward, so a token that ends earlier than a previous one cannot make a stretch
    // be scanned twice.
    if (end > covered) covered = end;
    after_heredoc = t.token_type == TokenType::HeredocBody;
    switch (t.token_type) {
      case TokenType::Division:
      case TokenType::Operator:
      case TokenType::Arrow:
      case TokenType::FatArrow:
        place.one_line(t.start, end, TokenKind::Operator, 0, out);
        break;
      case TokenType::RegexMatch:
      case TokenType::Substitution:
      case TokenType::Transliteration:
      case TokenType::QuoteRegex:
        place.per_line(t.start, end, TokenKind::Regexp, 0, out);
        break;
      case TokenType::StringLiteral:
      case TokenType::QuoteSingle:
      case TokenType::QuoteDouble:
      case TokenType::QuoteWords:
      case TokenType::QuoteCommand:
        place.per_line(t.start, end, TokenKind::String, 0, out);
        break;
      case TokenType::HeredocStart:
        heredoc_languages.push_back(heredoc_injection_language(t.text));
        place.one_line(t.start, end, TokenKind::String, 0, out);
        break;
      case TokenType::HeredocBody: {
        std::optional<std::string_view> language;
        if (!heredoc_languages.empty()) {
          language = heredoc_languages.front();
          heredoc_languages.pop_front();
        }
        // injected_body subtracts start from end as unsigned values, so an empty or clipped body
        // must not reach it.
        if (language && t.start < end) injected_body(text, t.start, end, *language, place, out);
        else place.per_line(t.start, end, TokenKind::String, 0, out);
        break;
      }
      case TokenType::InterpolatedString:
        interpolated_parts(t, place, out);
        break;
      case TokenType::Comment:
      case TokenType::Pod:
        place.per_line(t.start, end, TokenKind::Comment, 0, out);
        break;
      case TokenType::DataBody:
        data_pod(text, t.start, end, place, out);
        break;
      case TokenType::Number:
        place.one_line(t.start, end, TokenKind::Number, 0, out);
        break;
      case TokenType::Keyword:
        if (highlighted_keyword(t.text)) place.one_line(t.start, end, TokenKind::Keyword, 0, out);
        break;
      default:
        break;
    }
  }
  // Comments and POD after the last token have no following token to trigger the scan above.
  if (covered < text.size()) trivia(text, covered, text.size(), after_heredoc, place, out);
  return out;
}

// --- the tree ---------------------------------------------------------------

bool is_word_char(char32_t c) { return c == '_' || c == ':' || lexer::is_unicode_alphanumeric(c); }

// False only inside a multi-byte character. The label and name searches refuse such offsets before
// they slice or decode the text.
bool on_boundary(std::string_view text, std::size_t at) {
  return at == 0 || at >= text.size() || !base::is_utf8_continuation(static_cast<unsigned char>(text[at]));
}

// The character that ends just before `at`, or none at the slice's start.
std::optional<char32_t> char_before(std::string_view text, std::size_t floor, std::size_t at) {
  if (at <= floor) return std::nullopt;
  const std::size_t prev = base::utf8_prev(text, at);
  return base::decode_utf8(text, prev).cp;
}

// Cuts the text at `limit` before decoding, so a character cannot be read past it.
std::optional<char32_t> char_at(std::string_view text, std::size_t limit, std::size_t at) {
  if (at >= limit) return std::nullopt;
  return base::decode_utf8(text.substr(0, limit), at).cp;
}

// Which constant-making modules the document uses. Without the matching `use`, `const` and
// `Readonly` are treated as ordinary calls.
struct Flags {
  bool const_fast = false;
  bool readonly = false;
};

// State of one tree pass. The flags and both maps are filled before classify_node reads them; it
// then adds only to `out`. `place` is borrowed and must stay valid for the walk.
struct WalkContext {
  std::string_view text;
  const Placer* place = nullptr;
  Flags flags;
  // Keyed by the variable node's span, so it marks the place of the declaration and not later uses
  // of the same name.
  std::unordered_map<base::ByteSpan, bool, base::ByteSpanHash> declared; // span -> readonly
  // Only the presence of a key counts; the stored value is not read.
  std::unordered_map<base::ByteSpan, bool, base::ByteSpanHash> assigned;
  std::vector<RawToken> out;
};

Flags find_flags(const parser::Node& tree) {
  Flags flags;
  parser::walk(tree, [&](const parser::Node& n) {
    if (const auto* use = n.kind.get_if<kinds::Use>()) {
      if (use->module == "Const::Fast") flags.const_fast = true;
      if (use->module == "Readonly") flags.readonly = true;
      // Nothing more can be learned once both are set, so the walk ends early.
      if (flags.const_fast && flags.readonly) return parser::Walk::Stop;
    }
    return parser::Walk::Continue;
  });
  return flags;
}

bool readonly_call(const WalkContext& ctx, std::string_view name) {
  return (name == "const" && ctx.flags.const_fast) || (name == "Readonly" && ctx.flags.readonly);
}

// Declared variables (readonly only through `Readonly` or `const`: an `our`
// variable can be assigned like any other) and assignment targets.
void find_declarations(const parser::Node& tree, WalkContext& ctx) {
  parser::walk(tree, [&](const parser::Node& n) {
    if (const auto* call = n.kind.get_if<kinds::FunctionCall>()) {
      if (readonly_call(ctx, call->name)) {
        for (const parser::Node& arg : call->args) {
          if (const auto* d = arg.kind.get_if<kinds::VariableDeclaration>()) {
            // Assigning true here while the branches below use try_emplace makes the result
            // independent of visiting order: a declaration inside a readonly call is reached by
            // the walk as well, and its false does not replace the true.
            ctx.declared[d->variable->location] = true;
          } else if (const auto* list = arg.kind.get_if<kinds::VariableListDeclaration>()) {
            for (const parser::Node& v : list->variables) ctx.declared[v.location] = true;
          }
        }
      }
    } else if (const auto* list = n.kind.get_if<kinds::VariableListDeclaration>()) {
      for (const parser::Node& v : list->variables) ctx.declared.try_emplace(v.location, false);
    } else if (const auto* d = n.kind.get_if<kinds::VariableDeclaration>()) {
      ctx.declared.try_emplace(d->variable->location, false);
    } else if (const auto* a = n.kind.get_if<kinds::Assignment>()) {
      // The key is the span of the whole left side, so the variable in `$x = 1` is found by its
      // own span, while one inside a larger target is not.
      ctx.assigned.try_emplace(a->lhs->location, true);
    }
  });
}

// Methods whose first argument, when it is a string node, is marked as SQL by classify_node.
constexpr std::array<std::string_view, 13> kDatabaseMethods = {
    "do",                "query",              "prepare",           "execute",
    "selectrow_array",   "fetchall_hashref",   "fetchrow_hashref",  "selectrow_hashref",
    "selectall_hashref", "fetchall_arrayref",  "fetchrow_arrayref", "selectrow_arrayref",
    "selectall_arrayref"};

// Calls that get no function token from the tree. Each of these words is also in
// highlighted_keyword, which leaves them to the keyword colour.
constexpr std::array<std::string_view, 13> kUncolouredCalls = {
    "do", "no", "my", "use", "our", "eval", "next", "last", "redo", "goto", "local", "state", "return"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Where a method call's name stands: after the invocant, "->" and any white
// space between them.
std::optional<ByteRange> method_name_offsets(std::string_view text, const parser::Node& call,
                                             const kinds::MethodCall& m) {
  if (m.method.empty()) return std::nullopt;
  std::size_t at = m.object->location.end;
  const std::size_t limit = std::min(call.location.end, text.size());
  while (at < limit && base::is_ascii_space(text[at])) ++at;
  // The text is checked at each step instead of trusting the spans, so a comment before the arrow
  // means no token. For `$dbh -> do` the invocant ends at 4, the arrow is at 5, and the result is
  // 8 to 10.
  if (text.substr(at, 2) != "->") return std::nullopt;
  at += 2;
  while (at < limit && base::is_ascii_space(text[at])) ++at;
  if (at + m.method.size() > limit || text.substr(at, m.method.size()) != m.method) return std::nullopt;
  return ByteRange{at, at + m.method.size()};
}

// A call's name as written at its start (after a "&").
std::optional<ByteRange> call_name_offsets(std::string_view text, const parser::Node& call, std::string_view name) {
  std::size_t at = call.location.start;
  if (at < text.size() && text[at] == '&') ++at;
  // The length is tested before the comparison so the name cannot reach past the call. A name the
  // source spells differently gives no result.
  if (name.empty() || at + name.size() > std::min(call.location.end, text.size())) return std::nullopt;
  if (text.substr(at, name.size()) != name) return std::nullopt;
  return ByteRange{at, at + name.size()};
}

std::uint32_t variable_modifiers(const WalkContext& ctx, const parser::Node& n, const kinds::Variable& v) {
  std::uint32_t mods = 0;
  if (v.sigil == "$") mods |= modifier::kScalarVariable;
  else if (v.sigil == "@") mods |= modifier::kArrayVariable;
  else if (v.sigil == "%") mods |= modifier::kHashVariable;
  // The special names are listed with their sigil, so "$" and "_" are joined to "$_" for the
  // lookup.
  std::string full = v.sigil;
  full += v.name;
  if (is_special_variable(full)) mods |= modifier::kDefaultLibrary;
  // Declaration is tested first and excludes modification: a variable in both maps is marked as
  // declared only.
  if (const auto it = ctx.declared.find(n.location); it != ctx.declared.end()) {
    mods |= modifier::kDeclaration;
    if (it->second) mods |= modifier::kReadonly;
  } else if (ctx.assigned.contains(n.location)) {
    mods |= modifier::kModification;
  }
  return mods;
}

void classify_node(WalkContext& ctx, const parser::Node& n) {
  const Placer& place = *ctx.place;
  const std::string_view text = ctx.text;
  const std::size_t start = n.location.start;
  const std::size_t end = n.location.end;
  if (const auto* v = n.kind.get_if<kinds::Variable>()) {
    place.one_line(start, end, TokenKind::Variable, variable_modifiers(ctx, n, *v), ctx.out);
  } else if (const auto* call = n.kind.get_if<kinds::FunctionCall>()) {
    // `const` and `Readonly` are left out as well when their module is in use; otherwise they are
    // marked like any function.
    if (listed(kUncolouredCalls, call->name) || readonly_call(ctx, call->name)) return;
    if (const auto name = call_name_offsets(text, n, call->name))
      place.one_line(name->first, name->second, TokenKind::Function, 0, ctx.out);
  } else if (const auto* m = n.kind.get_if<kinds::MethodCall>()) {
    if (const auto name = method_name_offsets(text, n, *m))
      place.one_line(name->first, name->second, TokenKind::Method, 0, ctx.out);
    // This is in addition to the method's own token. A string that crosses lines is dropped by
    // one_line and keeps just what the lexical pass gave it.
    if (!m->args.empty() && listed(kDatabaseMethods, m->method) && m->args.front().kind.is<kinds::String>()) {
      const auto& arg = m->args.front().location;
      place.one_line(arg.start, arg.end, TokenKind::SqlString, 0, ctx.out);
    }
  } else if (const auto* sub = n.kind.get_if<kinds::Subroutine>()) {
    // An anonymous sub has no name to mark.
    if (!sub->name) return;
    if (sub->name_span)
      place.one_line(sub->name_span->start, sub->name_span->end, TokenKind::Function,
                     modifier::kDeclaration | modifier::kDefinition, ctx.out);
    else place.one_line(start, end, TokenKind::Function, modifier::kDeclaration, ctx.out);
  } else if (const auto* method = n.kind.get_if<kinds::Method>()) {
    std::optional<ByteRange> name;
    if (method->name_span) name = ByteRange{method->name_span->start, method->name_span->end};
    else name = method_declaration_name_offsets(text, start, end, method->name);
    // The tree's name span is preferred, then a search of the text, then the whole node.
    const ByteRange span = name.value_or(ByteRange{start, end});
    place.one_line(span.first, span.second, TokenKind::Method, modifier::kDeclaration | modifier::kDefinition,
                   ctx.out);
  } else if (const auto* pkg = n.kind.get_if<kinds::Package>()) {
    place.one_line(pkg->name_span.start, pkg->name_span.end, TokenKind::Namespace, modifier::kDeclaration, ctx.out);
  } else if (const auto* labeled = n.kind.get_if<kinds::LabeledStatement>()) {
    // If the search fails, the label is assumed to open the statement and to be as long as its
    // name.
    const ByteRange span = statement_label_offsets(text, start, end, labeled->label)
                               .value_or(ByteRange{start, start + labeled->label.size()});
    place.one_line(span.first, span.second, TokenKind::Label, modifier::kDeclaration, ctx.out);
  } else if (const auto* control = n.kind.get_if<kinds::LoopControl>()) {
    if (!control->label) return;
    // Unlike a statement label, a label that is not found here gets no token, since its place
    // after the operator cannot be assumed.
    if (const auto span = loop_control_label_offsets(text, start, end, control->op, *control->label))
      place.one_line(span->first, span->second, TokenKind::Label, 0, ctx.out);
  } else if (const auto* phase = n.kind.get_if<kinds::PhaseBlock>()) {
    if (phase->phase_span) place.one_line(phase->phase_span->start, phase->phase_span->end, TokenKind::Macro, 0, ctx.out);
  } else if (const auto* cls = n.kind.get_if<kinds::Class>()) {
    // The name where the tree knows it: a block's whole span never fits a line.
    if (cls->name_span) place.one_line(cls->name_span->start, cls->name_span->end, TokenKind::Class,
                                       modifier::kDeclaration, ctx.out);
    else place.one_line(start, end, TokenKind::Class, modifier::kDeclaration, ctx.out);
  }
}

std::vector<RawToken> tree_tokens(std::string_view text, const Placer& place, const parser::Node& tree) {
  WalkContext ctx;
  ctx.text = text;
  ctx.place = &place;
  // The order is fixed: find_declarations asks readonly_call, which reads these flags, and
  // classify_node needs the results of both.
  ctx.flags = find_flags(tree);
  find_declarations(tree, ctx);
  parser::walk(tree, [&](const parser::Node& n) { classify_node(ctx, n); });
  return std::move(ctx.out);
}

} // namespace

std::vector<RawToken> classify_document(std::string_view text, const base::LineStartsCache& lines,
                                        const parser::Node* tree) {
  const Placer place(text, lines);
  // A null tree is allowed and leaves the lexical tokens alone.
  std::vector<RawToken> all = tree ? tree_tokens(text, place, *tree) : std::vector<RawToken>{};
  std::vector<RawToken> lexical = lexical_tokens(text, place);
  // Tree tokens are followed by lexical ones, so the joined list restarts from the top of the
  // document and is not in text order when it reaches the merge.
  all.insert(all.end(), lexical.begin(), lexical.end());
  return remove_overlapping_tokens(std::move(all));
}

std::vector<EncodedToken> collect_semantic_tokens(std::string_view text, const base::LineStartsCache& lines,
                                                  const parser::Node* tree) {
  return encode_raw_tokens_to_deltas(classify_document(text, lines, tree));
}

std::optional<std::string_view> heredoc_injection_language(std::string_view introducer) {
  // Takes the introducer as written. For <<~"SQL" the steps leave ~"SQL", then "SQL" in quotes,
  // then the bare word, which is lowered to sql. The results are string literals, so the returned
  // view does not depend on the argument's lifetime.
  if (introducer.size() <= 2 || introducer.substr(0, 2) != "<<") return std::nullopt;
  std::string_view rest = introducer.substr(2);
  if (!rest.empty() && rest.front() == '~') rest.remove_prefix(1);
  // A backtick heredoc is run as a shell command, so its tag names no language.
  if (rest.empty() || rest.front() == '`') return std::nullopt;
  while (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == '"' || rest.back() == '\'')) rest.remove_suffix(1);
  std::string word(rest);
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (word == "sql" || word == "mysql" || word == "sqlite" || word == "postgres" || word == "postgresql")
    return "sql";
  if (word == "json") return "json";
  return std::nullopt;
}

bool is_special_variable(std::string_view full_name) {
  // Perl writes an element of %ENV as $ENV{...}, which is why ENV, INC and SIG appear with "$" as
  // well as "%".
  static constexpr std::array<std::string_view, 33> kNames = {
      "$_",   "@_",   "$!",   "$@",   "$?",   "$/",   "$\\",   "$$",    "$0",   "$;",        "$,",
      "$.",   "$&",   "$'",   "$`",   "$+",   "$^W",  "$^O",   "$^V",   "$^T",  "$^A",       "@ISA",
      "@INC", "%ENV", "$ENV", "%INC", "$INC", "%SIG", "$SIG",  "@ARGV", "$PL_sv_no", "$PL_sv_yes", "$PL_sv_undef"};
  return std::find(kNames.begin(), kNames.end(), full_name) != kNames.end();
}

std::optional<ByteRange> statement_label_offsets(std::string_view text, std::size_t start, std::size_t end,
                                                 std::string_view label) {
  // Bad offsets, an offset inside a character and an empty label give no result, so the slice
  // below is valid.
  if (end > text.size() || start > end || !on_boundary(text, start) || !on_boundary(text, end) || label.empty())
    return std::nullopt;
  const std::string_view slice = text.substr(start, end - start);
  const std::size_t at = slice.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  // Only the first occurrence is tried. If it is the tail of a longer word, the search fails
  // rather than moving on.
  if (const auto before = char_before(slice, 0, at); before && is_word_char(*before)) return std::nullopt;
  std::size_t after = at + label.size();
  while (after < slice.size()) {
    const base::Utf8Char c = base::decode_utf8(slice, after);
    if (!base::is_unicode_white_space(c.cp)) break;
    after += c.len;
  }
  // Requires a colon after optional white space. For "OUTER : for" at offset 10, the label is at
  // 0, the colon at 6, and the result is 10 to 15.
  if (after >= slice.size() || slice[after] != ':') return std::nullopt;
  return ByteRange{start + at, start + at + label.size()};
}

std::optional<ByteRange> loop_control_label_offsets(std::string_view text, std::size_t start, std::size_t end,
                                                    std::string_view op, std::string_view label) {
  if (end > text.size() || start > end || !on_boundary(text, start) || !on_boundary(text, end) || label.empty())
    return std::nullopt;
  const std::string_view slice = text.substr(start, end - start);
  const std::size_t op_at = slice.find(op);
  if (op_at == std::string_view::npos) return std::nullopt;
  // Searching past the operator keeps a label from matching text before or inside it. For "next
  // LINE if" at offset 20, the search starts at 4, finds the label at 5 and returns 25 to 29.
  std::size_t from = op_at + op.size();
  while (from <= slice.size()) {
    if (!on_boundary(slice, from)) return std::nullopt;
    const std::size_t at = slice.find(label, from);
    if (at == std::string_view::npos) return std::nullopt;
    const auto before = char_before(slice, 0, at);
    const auto after = char_at(slice, slice.size(), at + label.size());
    // Both neighbours must be non-word characters or the slice's edge. ":" counts as a word
    // character, so a part of a qualified name is not taken for the label.
    if ((!before || !is_word_char(*before)) && (!after || !is_word_char(*after)))
      return ByteRange{start + at, start + at + label.size()};
    // Moves one byte past the rejected match, so a later whole-word occurrence can still be found.
    from = at + 1;
  }
  return std::nullopt;
}

std::optional<ByteRange> method_declaration_name_offsets(std::string_view text, std::size_t start, std::size_t end,
                                                         std::string_view name) {
  if (end > text.size() || start > end || !on_boundary(text, start) || !on_boundary(text, end) || name.empty())
    return std::nullopt;
  const std::string_view slice = text.substr(start, end - start);
  std::size_t at = 0;
  // The keyword is optional: without it the name must open the slice.
  if (slice.substr(0, 6) == "method") {
    at = 6;
    while (at < slice.size()) {
      const base::Utf8Char c = base::decode_utf8(slice, at);
      if (!base::is_unicode_white_space(c.cp)) break;
      at += c.len;
    }
  }
  // The name must stand exactly here, with no search further on. For "method  greet" the scan goes
  // from 6 to 8, and the result is 8 to 13 from the slice's start.
  if (slice.substr(at, name.size()) != name) return std::nullopt;
  return ByteRange{start + at, start + at + name.size()};
}

} // namespace vandrel::ide::tokens
