// Display names of the parser token kinds and the keyword, operator and
// delimiter lookups. The word tables are constant, with a hash index built at
// compile time, so a lookup allocates nothing.
#include "lexer/token_kind.hpp"

#include "base/word_set.hpp"

#include <array>

namespace vandrel::lexer::token_kind {
namespace {

using K = TokenKind;

// Translates between token kinds and their texts in both directions. Going out, display_name uses
// the numeric value of a kind as the subscript of kDisplayNames, so the strings must stay in the
// order of the enum: Assign is value 41 and finds "'='". A string left out would still compile,
// but it would shift the later names and leave the last one empty. Coming in, from_keyword and
// from_operator check the length and then ask an EntryIndex over a sorted table, while
// from_delimiter needs only a switch. A text that matches no row or case gives nullopt.
constexpr std::array<std::string_view, kTokenKindCount> kDisplayNames = {
    // Keywords.
    "'my'", "'our'", "'local'", "'state'", "'sub'", "'if'", "'elsif'", "'else'",
    "'unless'", "'while'", "'until'", "'for'", "'foreach'", "'return'", "'package'",
    "'use'", "'no'", "'BEGIN'", "'END'", "'CHECK'", "'INIT'", "'UNITCHECK'", "'eval'",
    "'do'", "'given'", "'when'", "'default'", "'try'", "'catch'", "'finally'",
    "'continue'", "'next'", "'last'", "'redo'", "'goto'", "'class'", "'method'",
    "'field'", "'format'", "'undef'", "'defer'",
    // Operators and other punctuation.
    "'='", "'+'", "'-'", "'*'", "'/'", "'%'", "'**'", "'<<'", "'>>'", "'&'", "'|'",
    "'^'", "'~'", "'+='", "'-='", "'*='", "'/='", "'%='", "'.='", "'&='", "'|='",
    "'^='", "'**='", "'<<='", "'>>='", "'&&='", "'||='", "'//='", "'=='", "'!='",
    "'=~'", "'!~'", "'~~'", "'<'", "'>'", "'<='", "'>='", "'<=>'", "'cmp'", "'&&'",
    "'||'", "'!'", "'//'", "'and'", "'or'", "'not'", "'xor'", "'->'", "'=>'", "'.'",
    "'..'", "'...'", "'++'", "'--'", "'::'", "'?'", "':'", "'\\'",
    // Brackets and separators.
    "'('", "')'", "'{'", "'}'", "'['", "']'", "';'", "','",
    // Literals, quote-like forms, heredoc and data parts, identifiers.
    "number", "string", "regex", "substitution (s///)", "transliteration (tr///)",
    "q// string", "qq// string", "qw() word list", "qx// command", "heredoc (<<)",
    "heredoc body", "format body", "data marker (__DATA__ or __END__)",
    "data section body", "version string", "unparsed remainder",
    "heredoc depth limit exceeded", "identifier",
    // Sigils.
    "'$'", "'@'", "'%'", "'&'", "'*'",
    // End of input, anything else.
    "end of input", "unknown token",
};

// One table row: an exact source text and the kind it yields. The kind may come from another group
// of the enum than the table suggests: "cmp" is a keyword row but yields StringCompare, an
// operator kind.
struct Entry {
  std::string_view text;
  TokenKind kind;
};

// Sorted by `text` (byte order); checked at compile time below.
constexpr std::array<Entry, 46> kKeywords = {{
    {"BEGIN", K::Begin}, {"CHECK", K::Check}, {"END", K::End}, {"INIT", K::Init},
    {"UNITCHECK", K::Unitcheck}, {"and", K::WordAnd}, {"catch", K::Catch},
    {"class", K::Class}, {"cmp", K::StringCompare}, {"continue", K::Continue},
    {"default", K::Default}, {"defer", K::Defer}, {"do", K::Do}, {"else", K::Else},
    {"elsif", K::Elsif}, {"eval", K::Eval}, {"field", K::Field}, {"finally", K::Finally},
    {"for", K::For}, {"foreach", K::Foreach}, {"format", K::Format}, {"given", K::Given},
    {"goto", K::Goto}, {"if", K::If}, {"last", K::Last}, {"local", K::Local},
    {"method", K::Method}, {"my", K::My}, {"next", K::Next}, {"no", K::No},
    {"not", K::WordNot}, {"or", K::WordOr}, {"our", K::Our}, {"package", K::Package},
    {"redo", K::Redo}, {"return", K::Return}, {"state", K::State}, {"sub", K::Sub},
    {"try", K::Try}, {"undef", K::Undef}, {"unless", K::Unless}, {"until", K::Until},
    {"use", K::Use}, {"when", K::When}, {"while", K::While}, {"xor", K::WordXor},
}};

// Sorted by `text` (byte order); checked at compile time below.
constexpr std::array<Entry, 53> kOperators = {{
    {"!", K::Not}, {"!=", K::NotEqual}, {"!~", K::NotMatch}, {"%", K::Percent},
    {"%=", K::PercentAssign}, {"&", K::BitwiseAnd}, {"&&", K::And},
    {"&&=", K::LogicalAndAssign}, {"&=", K::AndAssign}, {"*", K::Star}, {"**", K::Power},
    {"**=", K::PowerAssign}, {"*=", K::StarAssign}, {"+", K::Plus}, {"++", K::Increment},
    {"+=", K::PlusAssign}, {"-", K::Minus}, {"--", K::Decrement}, {"-=", K::MinusAssign},
    {"->", K::Arrow}, {".", K::Dot}, {"..", K::Range}, {"...", K::Ellipsis},
    {".=", K::DotAssign}, {"/", K::Slash}, {"//", K::DefinedOr}, {"//=", K::DefinedOrAssign},
    {"/=", K::SlashAssign}, {":", K::Colon}, {"::", K::DoubleColon}, {"<", K::Less},
    {"<<", K::LeftShift}, {"<<=", K::LeftShiftAssign}, {"<=", K::LessEqual},
    {"<=>", K::Spaceship}, {"=", K::Assign}, {"==", K::Equal}, {"=>", K::FatArrow},
    {"=~", K::Match}, {">", K::Greater}, {">=", K::GreaterEqual}, {">>", K::RightShift},
    {">>=", K::RightShiftAssign}, {"?", K::Question}, {"\\", K::Backslash},
    {"^", K::BitwiseXor}, {"^=", K::XorAssign}, {"|", K::BitwiseOr}, {"|=", K::OrAssign},
    {"||", K::Or}, {"||=", K::LogicalOrAssign}, {"~", K::BitwiseNot}, {"~~", K::SmartMatch},
}};

// Compares neighbouring rows, which proves order and uniqueness in one pass. The order is by
// bytes: "UNITCHECK" precedes "and" because 'U' is 0x55 and 'a' is 0x61, and "for" precedes
// "foreach" because it is a prefix of it.
template <std::size_t N>
constexpr bool strictly_sorted(const std::array<Entry, N>& table) {
  // Starting at 1 keeps i - 1 in range; a table of no rows or one row passes without a comparison.
  for (std::size_t i = 1; i < N; ++i) {
    // Two equal texts fail as well, since neither is less than the other, so a duplicate row stops
    // the build.
    if (!(table[i - 1].text < table[i].text)) return false;
  }
  return true;
}
static_assert(strictly_sorted(kKeywords), "keyword table must be sorted and unique");
static_assert(strictly_sorted(kOperators), "operator table must be sorted and unique");

// Ties a table to the hash index over its texts. The table is held by reference, not copied, so it
// must outlive this object; both tables used here are namespace-scope constants.
template <std::size_t N>
struct EntryIndex {
  const std::array<Entry, N>& table;
  base::WordIndex<N> index;

  constexpr explicit EntryIndex(const std::array<Entry, N>& t)
      : table(t), index([&](std::size_t i) { return t[i].text; }) {}

  // Gets a row position from the index and reads the kind from that row of the table, so both must
  // describe the same rows in the same order.
  std::optional<TokenKind> find(std::string_view text) const {
    const int i = index.find(text, [&](std::size_t k) { return table[k].text; });
    // A negative position means no match. It has to be caught before the cast below, which would
    // turn -1 into a huge subscript.
    if (i < 0) return std::nullopt;
    return table[static_cast<std::size_t>(i)].kind;
  }
};

constexpr EntryIndex<kKeywords.size()> kKeywordIndex{kKeywords};
constexpr EntryIndex<kOperators.size()> kOperatorIndex{kOperators};

} // namespace

std::string_view display_name(TokenKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  // kNoTokenKind is 132, equal to the table size, so it takes the empty branch. The other views
  // point at string literals and stay valid for the whole run.
  return index < kDisplayNames.size() ? kDisplayNames[index] : std::string_view{};
}

// The length limits follow the table: "do" has 2 bytes and "UNITCHECK" has 9. A new keyword
// outside them would be rejected before the index is asked, so the limits must change with it.
std::optional<TokenKind> from_keyword(std::string_view text) {
  // Keywords are 2 to 9 bytes; anything else cannot match.
  if (text.size() < 2 || text.size() > 9) return std::nullopt;
  return kKeywordIndex.find(text);
}

// The longest operators, such as "<=>" and "**=", have 3 bytes, which sets the upper limit. Texts
// shared with sigils yield the operator kind: "%" gives Percent, not HashSigil.
std::optional<TokenKind> from_operator(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  return kOperatorIndex.find(text);
}

std::optional<TokenKind> from_delimiter(std::string_view text) {
  // This test also guards the read of text[0], which would be undefined on an empty view.
  if (text.size() != 1) return std::nullopt;
  switch (text[0]) {
  case '(': return K::LeftParen;
  case ')': return K::RightParen;
  case '[': return K::LeftBracket;
  case ']': return K::RightBracket;
  case '{': return K::LeftBrace;
  case '}': return K::RightBrace;
  case ';': return K::Semicolon;
  case ',': return K::Comma;
  default: return std::nullopt;
  }
}

} // namespace vandrel::lexer::token_kind
