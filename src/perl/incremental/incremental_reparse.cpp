// The tree side of incremental updates (see incremental_reparse.hpp): moving
// a tree after a change that cannot alter its structure, re-parsing a window
// of top-level statements, and the full parse that backs both.
#include "perl/incremental/incremental_reparse.hpp"

#include "parser/parse.hpp"
#include "parser/support/text_utils.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <cctype>
#include <string>
#include <utility>

namespace vandrel::perl {

namespace {

using lexer::Token;
using lexer::TokenType;
using parser::Node;
using parser::ParseError;
namespace kinds = parser::kinds;

// Bytes of look-ahead assumed past a token (as in incremental_lex.cpp).
constexpr std::size_t kSlack = 8;
// Tokens the parser may look ahead past the end of a statement.
constexpr std::size_t kParserLookahead = 3;
// Unchanged statements parsed after the changed ones and compared.
constexpr std::size_t kTrailingMargin = 2;

using PositionMap = parser::OffsetMove;

bool intersects(base::ByteSpan s, std::size_t lo, std::size_t hi) { return s.start < hi && lo < s.end; }

// Moves every offset of the tree under `root` (spans, heredoc bodies, and
// the tokens and causes kept in `Error` nodes). With a guard range, a
// heredoc body, format, data section or error's found token over it is
// refused. False when some offset has no image; the tree is then partly
// moved and must be replaced.
bool move_tree(Node& root, const PositionMap& map,
               std::optional<std::pair<std::size_t, std::size_t>> guard = std::nullopt) {
  PositionMap move = map;
  if (guard) {
    move.guarded = true;
    move.guard_lo = guard->first;
    move.guard_hi = guard->second;
  }
  return root.move_offsets(move);
}

// Moves the errors' offsets; false when one has no image.
bool move_errors(std::vector<ParseError>& errors, const PositionMap& map) {
  for (ParseError& e : errors) {
    std::size_t p = e.location();
    if (!map(p)) return false;
    e.set_location(p);
  }
  return true;
}

// The start of the line holding `pos` when only blanks precede `pos` on it.
std::optional<std::size_t> blank_line_start(std::string_view text, std::size_t pos) {
  std::size_t k = std::min(pos, text.size());
  while (k > 0 && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
  if (k == 0 || text[k - 1] == '\n') return k;
  return std::nullopt;
}

// A statement that starts after others on its line (minified or generated
// code) can open a window whose text starts with a blank: the window's lexer
// then reads its first token as the document's does, except for a data
// marker (read only first on a line) and the tokens the lexer reads by mode.
bool window_can_start_mid_line(std::string_view text, std::size_t pos) {
  if (!starts_alike_in_both_modes(text, pos)) return false;
  const std::string_view rest = text.substr(pos);
  return !rest.starts_with("__END__") && !rest.starts_with("__DATA__");
}

// Same type and texts, and `n` lies where `o` lands after the change.
bool same_token_moved(const Token& o, const Token& n, std::ptrdiff_t delta) {
  if (o.token_type != n.token_type || o.text != n.text || o.message != n.message || o.parts != n.parts) return false;
  return static_cast<std::ptrdiff_t>(o.start) + delta == static_cast<std::ptrdiff_t>(n.start) &&
         static_cast<std::ptrdiff_t>(o.end) + delta == static_cast<std::ptrdiff_t>(n.end);
}

bool is_literal_type(TokenType t) {
  return t == TokenType::StringLiteral || t == TokenType::QuoteSingle || t == TokenType::QuoteDouble ||
         t == TokenType::InterpolatedString || t == TokenType::Number;
}

// The deepest node whose span holds [lo, hi).
Node* deepest_container(Node& root, std::size_t lo, std::size_t hi) {
  Node* n = &root;
  for (;;) {
    Node* next = nullptr;
    for (Node* c : n->mutable_children()) {
      if (c->location.start <= lo && hi <= c->location.end && c->location.start < c->location.end) {
        next = c;
        break;
      }
    }
    if (!next) return n;
    n = next;
  }
}

// The blanks [lo, hi) separate two children of the node holding them (or two
// top-level statements), and that node keeps no raw text. Between top-level
// statements, the tokens on both sides must lie in one: a token the parser
// skipped in recovering from an error, or read otherwise than the lexer (a
// "/" taken for a pattern's start), lies in none, and the blanks beside it
// may be part of what the parser read.
bool gap_between_children(Node& root, std::size_t lo, std::size_t hi, std::string_view text) {
  Node* n = deepest_container(root, lo, hi);
  if (n == &root) {
    const std::vector<const Node*> statements = root.children();
    // The statement starting last at or before `at`.
    const auto last_from = [&](std::size_t at) -> const Node* {
      auto it = std::upper_bound(statements.begin(), statements.end(), at,
                                 [](std::size_t p, const Node* c) { return p < c->location.start; });
      return it == statements.begin() ? nullptr : *std::prev(it);
    };
    const auto held = [&](std::size_t at) {
      const Node* c = last_from(at);
      return c && at < c->location.end;
    };
    // Some statements end before their ";".
    const auto ends_statement = [&](std::size_t at) {
      const Node* c = last_from(at);
      return text[at] == ';' && c && c->location.end == at;
    };
    return (lo == 0 || held(lo - 1) || ends_statement(lo - 1)) && (hi >= text.size() || held(hi));
  }
  if (n->kind.holds_raw_text()) return false;
  bool before = false, after = false;
  for (const Node* c : n->children()) {
    if (c->location.end <= lo) before = true;
    if (c->location.start >= hi) after = true;
  }
  return before && after;
}

// The deepest node spanning exactly [start, end), if it is a literal leaf.
Node* literal_leaf(Node& root, std::size_t start, std::size_t end) {
  Node* n = &root;
  Node* exact = nullptr;
  for (;;) {
    if (n->location.start == start && n->location.end == end) exact = n;
    Node* next = nullptr;
    for (Node* c : n->mutable_children()) {
      if (c->location.start <= start && end <= c->location.end) {
        next = c;
        break;
      }
    }
    if (!next) break;
    n = next;
  }
  if (!exact || !(exact->kind.is<kinds::String>() || exact->kind.is<kinds::Number>())) return nullptr;
  if (!exact->children().empty()) return nullptr;
  return exact;
}

// How an attempt ended: done, declined with the tree untouched, or given up
// after the tree was partly changed (it must then be replaced).
enum class Attempt { Done, Declined, Damaged };

struct Work {
  Node& tree;
  std::vector<ParseError>& errors;
  const TreeUpdateInput& in;
  TreeUpdate& out;
  // What a way that changes the number of statements knows of those it
  // kept: the first `head_kept` as they were, the last `tail_kept` moved.
  std::size_t head_kept = static_cast<std::size_t>(-1);
  std::size_t tail_kept = static_cast<std::size_t>(-1);
  // Where the content the change reached starts, when before the change
  // (a heredoc's body belongs to its introducer's statement).
  std::size_t changed_from = static_cast<std::size_t>(-1);
  // Where it ends in the new text, when after the change: a literal or list
  // member read again whose bytes were cut at its start ("01" to "1") now
  // starts where the change ends.
  std::size_t changed_to = 0;
};

bool lookahead_unchanged(const TokenList& old, std::size_t k, std::size_t change_start);

// `move_tree` of the whole tree for a change that reaches nothing before
// `from`, leaving out the leading top-level statements none of whose offsets
// can lie at or after it: on a long file they are half of the tree, walked
// for nothing twice per edit. Those before a statement that starts on a
// later line than they end: their heredocs' bodies end before it; and
// whose parser's look-ahead (where an error's found token lies) ends
// before `from`.
bool move_tree_from(Work& w, std::size_t from, const PositionMap& map,
                    std::optional<std::pair<std::size_t, std::size_t>> guard = std::nullopt) {
  auto* program = w.tree.kind.get_if<kinds::Program>();
  if (!program) return move_tree(w.tree, map, guard);
  std::vector<Node>& stmts = program->statements;
  const std::string_view text = w.in.old_text;
  const TokenList& old = *w.in.old_tokens;
  std::size_t kept = static_cast<std::size_t>(
      std::partition_point(stmts.begin(), stmts.end(), [&](const Node& c) { return c.location.end <= from; }) -
      stmts.begin());
  const auto may_keep_before = [&](std::size_t s) {
    if (s >= stmts.size() || stmts[s].location.start > from) return false;
    const std::size_t gap_start = stmts[s - 1].location.end, gap_end = stmts[s].location.start;
    if (gap_start > gap_end || text.substr(gap_start, gap_end - gap_start).find('\n') == std::string_view::npos)
      return false;
    return lookahead_unchanged(old, first_token_at(old, gap_start), from);
  };
  while (kept > 0 && !may_keep_before(kept)) --kept;
  bool ok = map(w.tree.location.start) && map(w.tree.location.end);
  for (std::size_t i = kept; i < stmts.size(); ++i) ok = move_tree(stmts[i], map, guard) && ok;
  return ok;
}

// Only blanks/comments between two tokens, or the inside of one literal,
// changed: the tree keeps its shape.
Attempt try_token_shift(Work& w) {
  const TreeUpdateInput& in = w.in;
  const TokenList& old = *in.old_tokens;
  const Relex& relex = *in.relex;
  const std::ptrdiff_t delta = in.change.delta();
  const std::size_t old_last = relex.resync_old ? *relex.resync_old + 1 : old.size();
  if (old_last < relex.first_old || old_last - relex.first_old != relex.tokens.size()) return Attempt::Declined;

  std::optional<std::size_t> changed;
  for (std::size_t i = 0; i < relex.tokens.size(); ++i) {
    const Token& o = old[relex.first_old + i];
    const Token& n = relex.tokens[i];
    if (o.end <= in.change.start && same_token_moved(o, n, 0)) continue;
    if (o.start >= in.change.old_end && same_token_moved(o, n, delta)) continue;
    // At most one token changed, and the change lies within it (typing at
    // either end of a number included).
    if (changed || o.start > in.change.start || in.change.old_end > o.end) return Attempt::Declined;
    changed = i;
  }

  PositionMap map;
  map.delta = delta;
  std::pair<std::size_t, std::size_t> guard;
  Node* leaf = nullptr;
  Node replacement;
  if (!changed) {
    // The change lies in the blanks between two tokens.
    const std::size_t next = first_token_at(old, in.change.old_end);
    const std::size_t lo = next == 0 ? 0 : old[next - 1].end;
    const std::size_t hi = next < old.size() ? old[next].start : in.old_text.size();
    if (lo > in.change.start || hi < in.change.old_end || lo >= hi) return Attempt::Declined;
    const std::size_t new_hi = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(hi) + delta);
    if (new_hi <= lo) return Attempt::Declined;
    if (in.old_text[lo] != in.new_text[lo] || in.old_text[hi - 1] != in.new_text[new_hi - 1]) return Attempt::Declined;
    if (!parser::only_layout_between(in.old_text, lo, hi) || !parser::only_layout_between(in.new_text, lo, new_hi)) return Attempt::Declined;
    // The parser may read a "/", "?" or "<" the lexer took for an operator
    // as the start of a pattern or line read, and a comment after it as
    // that literal's text.
    if (next > 0 && in.old_text.substr(lo, hi - lo).find('#') != std::string_view::npos) {
      const char before = in.old_text[old[next - 1].start];
      if (before == '/' || before == '?' || before == '<') return Attempt::Declined;
    }
    // A heredoc body may sit in the blanks after a token that left one pending.
    if (next > relex.first_old) {
      const std::size_t k = next - 1 - relex.first_old;
      if (k < relex.heredoc_pending_after.size() && relex.heredoc_pending_after[k]) return Attempt::Declined;
    } else if (next != 0) {
      return Attempt::Declined;
    }
    if (!gap_between_children(w.tree, lo, hi, in.old_text)) return Attempt::Declined;
    map.split = hi;
    map.lo = lo;
    map.hi = hi;
    guard = {lo, hi};
    w.out.path = TreeUpdatePath::TokenShift;
    w.out.reparsed_bytes = 0;
  } else {
    const Token& o = old[relex.first_old + *changed];
    const Token& n = relex.tokens[*changed];
    if (!is_literal_type(o.token_type) || o.token_type != n.token_type) return Attempt::Declined;
    // A heredoc introduced before the literal on its line: its body starts
    // at the line's physical end, which may lie inside the literal (one
    // spanning lines, or one a line break is typed into), so the body's text
    // can change with the literal's.
    const bool heredoc_pending =
        *changed == 0 ? relex.heredoc_pending_at_start : relex.heredoc_pending_after[*changed - 1] != 0;
    if (heredoc_pending) return Attempt::Declined;
    if (n.start != o.start || static_cast<std::ptrdiff_t>(o.end) + delta != static_cast<std::ptrdiff_t>(n.end)) {
      return Attempt::Declined;
    }
    // Errors tied to the literal could come or go with its text.
    for (const ParseError& e : w.errors) {
      const std::size_t at = e.location();
      if (at >= o.start && at <= o.end) return Attempt::Declined;
    }
    leaf = literal_leaf(w.tree, o.start, o.end);
    if (!leaf) return Attempt::Declined;
    // The literal's node, read from its new text alone.
    ParsedText alone = parse_text(n.text);
    if (alone.fatal || !alone.errors.empty()) return Attempt::Declined;
    auto* program = alone.tree.kind.get_if<kinds::Program>();
    if (!program || program->statements.size() != 1) return Attempt::Declined;
    Node* term = &program->statements.front();
    if (auto* stmt = term->kind.get_if<kinds::ExpressionStatement>(); stmt && stmt->expression) {
      term = stmt->expression.get();
    }
    if (term->kind.index() != leaf->kind.index() || term->location.start != 0 ||
        term->location.end != n.text.size() || !term->children().empty()) {
      return Attempt::Declined;
    }
    replacement = std::move(*term);
    map.split = o.end;
    map.lo = o.start;
    map.hi = o.end;
    guard = {o.start, o.end};
    w.out.path = TreeUpdatePath::LiteralToken;
    w.out.reparsed_bytes = n.text.size();
    // The literal's statement is changed whichever of its ends the change
    // touched ("12" cut to "1" ends where the change starts).
    w.changed_from = o.start;
    w.changed_to = n.end;
  }

  for (const ParseError& e : w.errors) {
    std::size_t p = e.location();
    if (!map(p)) return Attempt::Declined;
  }
  if (leaf) leaf->kind = std::move(replacement.kind);
  if (!move_tree_from(w, map.lo, map, guard)) return Attempt::Damaged;
  (void)move_errors(w.errors, map);
  return Attempt::Done;
}

// Token kinds after which the body of a heredoc can follow within a few tokens.
constexpr std::size_t kHeredocIntroducerReach = 64;

// The change lies inside the body of one heredoc (not its terminator line)
// and keeps every line of it a body line: only that heredoc's text and the
// offsets after the change move.
Attempt try_heredoc_body(Work& w) {
  const TreeUpdateInput& in = w.in;
  const TokenList& old = *in.old_tokens;
  const std::size_t s = in.change.start, e = in.change.old_end;
  const std::ptrdiff_t delta = in.change.delta();

  // The introducer stands a few tokens before its body (the rest of its line).
  kinds::Heredoc* heredoc = nullptr;
  const Node* heredoc_node = nullptr;
  std::size_t introducer = 0;
  const std::size_t next = first_token_at(old, s);
  for (std::size_t i = next, seen = 0; i-- > 0 && seen < kHeredocIntroducerReach; ++seen) {
    if (old[i].token_type != TokenType::HeredocStart) continue;
    Node* n = &w.tree;
    for (;;) {
      if (n->location.start == old[i].start && n->location.end == old[i].end) {
        if (auto* h = n->kind.get_if<kinds::Heredoc>(); h && h->body_span && h->body_span->start <= s &&
                                                           e <= h->body_span->end) {
          heredoc = h;
          heredoc_node = n;
          introducer = old[i].start;
        }
      }
      Node* down = nullptr;
      for (Node* c : n->mutable_children()) {
        if (c->location.start <= old[i].start && old[i].end <= c->location.end) {
          down = c;
          break;
        }
      }
      if (!down || heredoc) break;
      n = down;
    }
    if (heredoc) break;
  }
  if (!heredoc || heredoc->indented) return Attempt::Declined;
  // The lexer must have skipped the same bytes as a body (no token lies in
  // them): where a quote after the introducer runs over several lines, the
  // parser's body and the lexer's may start on different lines.
  {
    const base::ByteSpan span = *heredoc->body_span;
    const std::size_t k = first_token_at(old, span.start);
    if ((k > 0 && old[k - 1].end > span.start) || (k < old.size() && old[k].start < span.end))
      return Attempt::Declined;
  }

  // Nor may any node but the heredoc's containers lie in the body, nor an
  // error's found token: what the parser read from those lines as well
  // (a format's lines, a string) would keep their old text.
  {
    const base::ByteSpan span = *heredoc->body_span;
    const bool alone = parser::walk(w.tree, [&](const Node& n) {
      if (const auto* err = n.kind.get_if<kinds::Error>();
          err && err->found && intersects({err->found->start, err->found->end}, span.start, span.end))
        return parser::Walk::Stop;
      if (&n == heredoc_node || !intersects(n.location, span.start, span.end)) return parser::Walk::Continue;
      const auto contains = [&](const Node& c) { return c.location.start <= span.start && span.end <= c.location.end; };
      if (!contains(n)) return parser::Walk::Stop;
      // A node with text of its own (a sub's name, a format's lines) holds
      // the body only through a child (the sub's block).
      if (!n.kind.holds_raw_text()) return parser::Walk::Continue;
      bool through_child = false;
      n.for_each_child([&](const Node& c) { through_child = through_child || contains(c); });
      return through_child ? parser::Walk::Continue : parser::Walk::Stop;
    });
    if (!alone) return Attempt::Declined;
  }

  // Lines are joined with line feeds in the content; with no carriage
  // return around, the content is the body's bytes as they stand.
  const base::ByteSpan body = *heredoc->body_span;
  const std::string_view old_body = in.old_text.substr(body.start, body.end - body.start);
  if (old_body.size() != heredoc->content.size() || old_body.find('\r') != std::string_view::npos) {
    return Attempt::Declined;
  }
  const std::size_t new_body_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(body.end) + delta);
  if (new_body_end <= body.start) return Attempt::Declined;
  // A carriage return left just before the change may now end a line with
  // the line feed the change starts with: the body would start elsewhere.
  if (s > 0 && in.new_text[s - 1] == '\r') return Attempt::Declined;
  // Every line the change touched must still be a body line.
  std::size_t line = s;
  while (line > body.start && in.new_text[line - 1] != '\n') --line;
  for (;;) {
    std::size_t eol = line;
    while (eol < new_body_end && in.new_text[eol] != '\n' && in.new_text[eol] != '\r') ++eol;
    if (eol < new_body_end && in.new_text[eol] == '\r') return Attempt::Declined;
    if (in.new_text.substr(line, eol - line) == heredoc->delimiter) return Attempt::Declined;
    if (eol >= new_body_end || eol >= in.change.new_end) break;
    line = eol + 1;
  }
  // An error from the introducer on may come from a token that ran over
  // the body (a format's lines read from the introducer's line).
  for (const ParseError& err : w.errors) {
    const std::size_t at = err.location();
    if (at >= introducer && at <= body.end) return Attempt::Declined;
  }

  PositionMap map;
  map.split = e;
  map.delta = delta;
  map.lo = s;
  map.hi = e;
  for (const ParseError& err : w.errors) {
    std::size_t p = err.location();
    if (!map(p)) return Attempt::Declined;
  }
  w.changed_from = introducer;
  heredoc->content.replace(s - body.start, e - s, in.new_text.substr(s, in.change.new_end - s));
  heredoc->body_span.reset(); // set again below, after the move
  if (!move_tree_from(w, introducer, map)) return Attempt::Damaged;
  heredoc->body_span = base::ByteSpan{body.start, new_body_end};
  (void)move_errors(w.errors, map);
  w.out.path = TreeUpdatePath::HeredocBody;
  w.out.reparsed_bytes = 0;
  return Attempt::Done;
}

// A statement at least this long may have one element of a list inside it
// re-parsed on its own; a shorter one is re-parsed whole by the window.
constexpr std::size_t kListElementMinStatement = 1024;
// How far back from a change a `{` may read raw text across it (see
// `parser::starts_block_chain`), with room for the blanks it skips.
constexpr std::size_t kBraceLookBehind = 4096 + 64;
// The parser's nesting limit counts nested constructs, a few per token at
// most: a member is read alone only when it is short and the list shallow
// enough that neither reading can reach the limit where the other did not.
constexpr std::size_t kMaxMemberTokens = 16;
constexpr std::size_t kMaxListDepth = 8;

// A list whose members are parsed one by one by the same rule, and the
// member of it at `i` (a hash literal's keys and values in order).
struct ListMembers {
  std::vector<Node>* nodes = nullptr;             // elements or arguments
  std::vector<std::pair<Node, Node>>* pairs = nullptr; // a hash literal's

  explicit operator bool() const { return nodes || pairs; }
  std::size_t size() const { return nodes ? nodes->size() : pairs ? 2 * pairs->size() : 0; }
  Node& at(std::size_t i) const {
    if (nodes) return (*nodes)[i];
    auto& pair = (*pairs)[i / 2];
    return i % 2 == 0 ? pair.first : pair.second;
  }
};

ListMembers list_members(Node& n) {
  if (auto* a = n.kind.get_if<kinds::ArrayLiteral>()) return {&a->elements, nullptr};
  if (auto* h = n.kind.get_if<kinds::HashLiteral>()) return {nullptr, &h->pairs};
  if (auto* f = n.kind.get_if<kinds::FunctionCall>()) return {&f->args, nullptr};
  return {};
}

// The member whose span holds [lo, hi), by its start (members lie in order).
std::optional<std::size_t> member_holding(const ListMembers& list, std::size_t lo, std::size_t hi) {
  std::size_t a = 0, b = list.size();
  while (a < b) {
    const std::size_t mid = a + (b - a) / 2;
    if (list.at(mid).location.start <= lo) a = mid + 1;
    else b = mid;
  }
  if (a == 0) return std::nullopt;
  const Node& m = list.at(a - 1);
  if (m.location.start <= lo && hi <= m.location.end) return a - 1;
  return std::nullopt;
}

// Tokens a list member may be made of when it is re-parsed on its own: its
// reading can depend on nothing outside it. Barewords (a call may take the
// members after it as its arguments), braces (decided by reading raw text
// ahead), `<` and `/` (read by the parser as a line read or a pattern up to
// text further on), quote-like operators, heredocs and separators are not.
bool is_self_contained_member_token(const Token& t) {
  switch (t.token_type) {
  case TokenType::Number:
  case TokenType::StringLiteral:
  case TokenType::QuoteSingle:
  case TokenType::QuoteDouble:
  case TokenType::InterpolatedString:
  case TokenType::LeftParen:
  case TokenType::RightParen:
  case TokenType::LeftBracket:
  case TokenType::RightBracket:
  case TokenType::Arrow:
  case TokenType::Whitespace:
  case TokenType::Newline:
    return true;
  case TokenType::Identifier:
    return !t.text.empty() && (t.text.front() == '$' || t.text.front() == '@');
  case TokenType::Operator: {
    static constexpr std::string_view kSafe[] = {"+", "-", "*", "**", ".", "!", "~", "\\", "=", "==", "!=", ">=",
                                                 ">", "+=", "-=", ".=", "*=", "..", "...", "&&", "||", "++", "--", "->"};
    return std::find(std::begin(kSafe), std::end(kSafe), t.text) != std::end(kSafe);
  }
  default:
    return false;
  }
}

// Brackets of the member's tokens close in order and leave none open.
bool brackets_balanced(std::span<const Token> tokens) {
  std::string open;
  for (const Token& t : tokens) {
    if (t.token_type == TokenType::LeftParen) open.push_back(')');
    if (t.token_type == TokenType::LeftBracket) open.push_back(']');
    if (t.token_type == TokenType::RightParen || t.token_type == TokenType::RightBracket) {
      const char want = t.token_type == TokenType::RightParen ? ')' : ']';
      if (open.empty() || open.back() != want) return false;
      open.pop_back();
    }
  }
  return open.empty();
}

// Brackets of any kind left open by `tokens`, or nothing past `limit`.
std::optional<std::size_t> open_brackets(std::span<const Token> tokens, std::size_t limit) {
  std::size_t depth = 0;
  for (const Token& t : tokens) {
    const TokenType k = t.token_type;
    if (k == TokenType::LeftParen || k == TokenType::LeftBracket || k == TokenType::LeftBrace) {
      if (++depth > limit) return std::nullopt;
    } else if ((k == TokenType::RightParen || k == TokenType::RightBracket || k == TokenType::RightBrace) && depth > 0) {
      --depth;
    }
  }
  return depth;
}

// The change lies inside one member of a list (an element of a list, a key
// or a value of a hash literal, an argument of a call) in a long statement,
// neither its first nor its last, and the member's new tokens can be read
// alone: that member is parsed again on its own, between the separators it
// stands between, and put in place of the old one; everything after it moves.
Attempt try_list_element(Work& w) {
  const TreeUpdateInput& in = w.in;
  const TokenList& old = *in.old_tokens;
  const Relex& relex = *in.relex;
  const std::size_t s = in.change.start, e = in.change.old_end;
  const std::ptrdiff_t delta = in.change.delta();
  auto* program = w.tree.kind.get_if<kinds::Program>();
  if (!program || !relex.resync_old || relex.heredoc_pending_at_start) return Attempt::Declined;

  // The top-level statement around the change, and the deepest list member in it.
  std::vector<Node>& stmts = program->statements;
  auto it = std::upper_bound(stmts.begin(), stmts.end(), s,
                             [](std::size_t p, const Node& c) { return p < c.location.start; });
  if (it == stmts.begin()) return Attempt::Declined;
  Node& statement = *std::prev(it);
  if (!(statement.location.start < s && e < statement.location.end) ||
      statement.location.end - statement.location.start < kListElementMinStatement)
    return Attempt::Declined;
  Node* member = nullptr;
  for (Node* n = &statement; n;) {
    Node* next = nullptr;
    if (const ListMembers list = list_members(*n)) {
      const auto i = member_holding(list, s, e);
      if (!i) break;
      next = &list.at(*i);
      if (*i > 0 && *i + 1 < list.size()) member = next;
    } else {
      for (Node* c : n->mutable_children()) {
        if (c->location.start <= s && e <= c->location.end) {
          next = c;
          break;
        }
      }
    }
    n = next;
  }
  if (!member) return Attempt::Declined;
  const std::size_t lo = member->location.start, hi = member->location.end;

  // Its old tokens, between a separator before and one after.
  const std::size_t first = first_token_at(old, lo);
  std::size_t last = first; // one past the member's last token
  while (last < old.size() && old[last].end <= hi) ++last;
  if (first == 0 || last >= old.size() || first == last || old[first].start != lo || old[last - 1].end != hi)
    return Attempt::Declined;
  const auto is_blank = [](const Token& t) {
    return t.token_type == TokenType::Whitespace || t.token_type == TokenType::Newline;
  };
  // The lexer reads "=>" as an operator.
  const auto is_separator = [](const Token& t) {
    return t.token_type == TokenType::Comma || t.token_type == TokenType::FatArrow ||
           (t.token_type == TokenType::Operator && t.text == "=>");
  };
  std::size_t separator_before = first - 1;
  while (separator_before > 0 && is_blank(old[separator_before])) --separator_before;
  std::size_t separator_after = last;
  while (separator_after + 1 < old.size() && is_blank(old[separator_after])) ++separator_after;
  if (!is_separator(old[separator_before]) || !is_separator(old[separator_after])) return Attempt::Declined;

  // The re-lex keeps every token outside the member (those after it moved).
  const std::size_t old_last = *relex.resync_old + 1;
  if (relex.first_old > first || old_last < last + 1 || old_last > old.size()) return Attempt::Declined;
  const std::size_t before = first - relex.first_old;
  const std::size_t after = old_last - last;
  if (relex.tokens.size() < before + after + 1) return Attempt::Declined;
  const std::size_t count = relex.tokens.size() - before - after;
  for (std::size_t k = 0; k < before; ++k) {
    if (!same_token_moved(old[relex.first_old + k], relex.tokens[k], 0)) return Attempt::Declined;
  }
  for (std::size_t k = 0; k < after; ++k) {
    if (!same_token_moved(old[last + k], relex.tokens[before + count + k], delta)) return Attempt::Declined;
  }
  for (std::size_t k = 0; k < before + count && k < relex.heredoc_pending_after.size(); ++k) {
    if (relex.heredoc_pending_after[k]) return Attempt::Declined;
  }
  const std::span<const Token> fresh(relex.tokens.data() + before, count);
  if (count > kMaxMemberTokens || !std::all_of(fresh.begin(), fresh.end(), is_self_contained_member_token) ||
      !brackets_balanced(fresh))
    return Attempt::Declined;
  const std::size_t statement_first = first_token_at(old, statement.location.start);
  if (statement_first >= first ||
      !open_brackets(old.span(statement_first, first - statement_first), kMaxListDepth))
    return Attempt::Declined;
  const std::size_t new_lo = fresh.front().start, new_hi = fresh.back().end;
  if (new_lo != lo || static_cast<std::ptrdiff_t>(hi) + delta != static_cast<std::ptrdiff_t>(new_hi))
    return Attempt::Declined;
  // A brace before the change may have been decided by reading over it.
  const std::size_t brace_from = lo > kBraceLookBehind ? lo - kBraceLookBehind : 0;
  if (in.old_text.substr(brace_from, lo - brace_from).find('{') != std::string_view::npos) return Attempt::Declined;
  // Errors tied to the member could come or go with its text.
  for (const ParseError& err : w.errors) {
    const std::size_t at = err.location();
    if (at >= lo && at <= hi) return Attempt::Declined;
  }

  // The member read alone, between a term and the separators around it.
  std::string text = "(0";
  text += old[separator_before].text;
  text += ' ';
  const std::size_t at_in_text = text.size();
  text += in.new_text.substr(new_lo, new_hi - new_lo);
  text += ' ';
  text += old[separator_after].text;
  text += "0);";
  ParsedText alone = parse_text(text);
  if (alone.fatal || !alone.errors.empty() || alone.read_to_end_at != std::string_view::npos) return Attempt::Declined;
  auto* wrapper = alone.tree.kind.get_if<kinds::Program>();
  if (!wrapper || wrapper->statements.size() != 1) return Attempt::Declined;
  auto* stmt = wrapper->statements.front().kind.get_if<kinds::ExpressionStatement>();
  if (!stmt || !stmt->expression) return Attempt::Declined;
  auto* list = stmt->expression->kind.get_if<kinds::ArrayLiteral>();
  if (!list || list->elements.size() != 3) return Attempt::Declined;
  Node replacement = std::move(list->elements[1]);
  if (replacement.location.start != at_in_text || replacement.location.end != at_in_text + (new_hi - new_lo))
    return Attempt::Declined;
  PositionMap to_doc;
  to_doc.delta = static_cast<std::ptrdiff_t>(new_lo) - static_cast<std::ptrdiff_t>(at_in_text);
  if (!move_tree(replacement, to_doc)) return Attempt::Declined;

  PositionMap map;
  map.split = hi;
  map.delta = delta;
  map.lo = lo;
  map.hi = hi;
  for (const ParseError& err : w.errors) {
    std::size_t p = err.location();
    if (!map(p)) return Attempt::Declined;
  }
  // The old member goes first: none of its offsets has an image.
  *member = Node(base::ByteSpan{lo, lo}, kinds::Undef{});
  if (!move_tree_from(w, lo, map, std::pair{lo, hi})) return Attempt::Damaged;
  *member = std::move(replacement);
  (void)move_errors(w.errors, map);
  w.out.path = TreeUpdatePath::ListElement;
  w.out.reparsed_bytes = text.size();
  w.changed_from = std::min(lo, new_lo);
  w.changed_to = new_hi;
  return Attempt::Done;
}

// The tokens the parser may peek at from the statement before `k` all lie
// before the change: the next three, except that a data section's body
// (always one token after its marker, whatever its text) may hold it.
bool lookahead_unchanged(const TokenList& old, std::size_t k, std::size_t change_start) {
  for (std::size_t i = k; i < k + kParserLookahead; ++i) {
    if (i >= old.size()) return false;
    if (old[i].token_type == TokenType::DataBody && i > k && old[i - 1].token_type == TokenType::DataMarker) break;
    if (old[i].end + kSlack > change_start) return false;
  }
  return true;
}

bool is_after_statement_token(const Token& t) {
  return t.token_type == TokenType::Semicolon || t.token_type == TokenType::RightBrace;
}

// A window of top-level statements around the change: which statements it
// re-parses, the text it covers, and what is kept on either side. Offsets
// before the window are the same in the old and new text.
struct StatementWindow {
  std::size_t first_changed = 0; // the statements the change touches
  std::size_t last_changed = 0;
  std::size_t first = 0;         // the first statement re-parsed
  std::size_t tail = 0;          // the first statement kept after it (or the count)
  std::size_t start = 0;         // where the window starts
  std::size_t old_end = 0;       // where it ends in the old text
  std::size_t new_end = 0;       // ... and in the new text
  bool has_tail = false;         // statements after the window are kept
  // A byte put before a window not at offset 0: a line feed, or a blank
  // when the window starts mid-line.
  std::size_t prefix = 0;
  bool starts_mid_line = false;
  // The lexer had a "(" open where the window starts (see
  // `window_after_recovery`).
  bool parens_left_open = false;
  std::vector<std::size_t> error_locations; // of the old recorded errors, in order

  bool errors_in(std::size_t lo, std::size_t hi) const {
    for (std::size_t at : error_locations)
      if (at >= lo && at < hi) return true;
    return false;
  }
  // Statements re-parsed before the change, and after it, which must come
  // out of the window as they were.
  std::size_t lead() const { return first_changed - first; }
  std::size_t trail() const { return has_tail ? tail - (last_changed + 1) : 0; }
  // The first offset of the old text kept after the window.
  std::size_t tail_from() const { return has_tail ? old_end : static_cast<std::size_t>(-1); }
  // Indexes into the old errors: those before `first` lie before the window,
  // those from `second` on after it. Without a tail, errors at the old
  // text's end belong to the window.
  std::pair<std::size_t, std::size_t> error_runs() const {
    std::size_t before = 0;
    while (before < error_locations.size() && error_locations[before] < start) ++before;
    std::size_t after = before;
    while (after < error_locations.size() && error_locations[after] < tail_from()) ++after;
    return {before, after};
  }
};

// The statements the change touches; false when statements overlap (the
// window could not be cut between them).
bool find_changed_statements(const Work& w, const std::vector<Node>& stmts, StatementWindow& win) {
  const std::size_t n = stmts.size();
  for (std::size_t i = 1; i < n; ++i) {
    if (stmts[i].location.start < stmts[i - 1].location.end) return false;
  }
  const std::size_t s = w.in.change.start, e = w.in.change.old_end;
  std::size_t f = 0;
  while (f + 1 < n && stmts[f + 1].location.start < s) ++f;
  std::size_t l = f;
  while (l + 1 < n && stmts[l + 1].location.start <= e) ++l;
  win.first_changed = f;
  win.last_changed = l;
  return true;
}

// Tokens the parser's resynchronisation after a failed statement skips on
// its way to the next ";" without stopping or counting: none opens or
// closes a bracket, starts a statement keyword, or reads text ahead.
bool skipped_plainly(const Token& t) {
  switch (t.token_type) {
  case TokenType::Number:
  case TokenType::Comma:
  case TokenType::FatArrow:
  case TokenType::StringLiteral:
  case TokenType::QuoteSingle:
  case TokenType::QuoteDouble:
  case TokenType::Whitespace:
  case TokenType::Newline:
  case TokenType::Comment:
    return true;
  case TokenType::Identifier:
    return !t.text.empty() && (t.text.front() == '$' || t.text.front() == '@');
  default:
    return false;
  }
}

// After a top-level statement failed, the parser skips to the first ";" and
// starts the next statement after it, as a fresh parser would there. The
// failed statement's node (`stmts[j]`, an `Error` at the failure) does not
// show where it began, so a window cannot start at it; it can start after
// that ";" when only plain tokens lie between the failure and the ";" (so
// that it is where the skipping stopped). The statements from `j + 1` on are
// then parsed again; those before the change compared as usual.
bool window_after_recovery(const Work& w, const std::vector<Node>& stmts, std::size_t j, StatementWindow& win) {
  const TreeUpdateInput& in = w.in;
  const TokenList& old = *in.old_tokens;
  const auto* err = stmts[j].kind.get_if<kinds::Error>();
  // Only the statement loop's recovery node: an expression's own error
  // node is no failed statement.
  if (!err || !err->cause || !err->message.empty() || err->partial || j + 1 >= stmts.size()) return false;
  std::size_t q = first_token_at(old, stmts[j].location.start);
  if (q >= old.size() || old[q].start != stmts[j].location.start) return false;
  for (; q < old.size() && old[q].token_type != TokenType::Semicolon; ++q) {
    if (!skipped_plainly(old[q]) || old[q].end + kSlack > in.change.start) return false;
  }
  std::size_t k = q + 1;
  while (k < old.size() && (old[k].token_type == TokenType::Whitespace || old[k].token_type == TokenType::Newline ||
                            old[k].token_type == TokenType::Comment))
    ++k;
  if (q >= old.size() || k >= old.size() || !parser::only_layout_between(in.old_text, old[q].end, old[k].start) ||
      stmts[j + 1].location.start < old[k].start)
    return false;
  auto ls = blank_line_start(in.old_text, old[k].start);
  const bool mid_line = !ls;
  if (mid_line) {
    if (!window_can_start_mid_line(in.old_text, old[k].start)) return false;
    ls = old[k].start;
  }
  if (*ls < old[q].end || win.errors_in(old[q].end, old[k].start + 1) || !lookahead_unchanged(old, k, in.change.start))
    return false;
  const LexCheckpoint* cp = after_checkpoint_at(*in.old_checkpoints, old[q].end);
  if (!cp || !cp->lexer_state) return false;
  // The failed statement may have left a "(" open (a list cut short by the
  // ";"): the lexer reads every token alike with or without it but for a
  // "<<", which the window's text must then not hold (see `parse_window`).
  lexer::LexerCheckpoint state = *cp->lexer_state;
  const bool parens_open = state.paren_depth != 0;
  state.paren_depth = 0;
  if (!is_clean_state(state) && !(is_clean_but_for_mode(state) && starts_alike_in_both_modes(in.old_text, old[k].start)))
    return false;
  // The statement the change lies in starts after the ";": its node, and any
  // after it up to the change, are the changed ones.
  win.first = j + 1;
  win.first_changed = std::max(win.first_changed, win.first);
  win.last_changed = std::max(win.last_changed, win.first_changed);
  win.start = *ls;
  win.starts_mid_line = mid_line;
  win.parens_left_open = parens_open;
  return true;
}

// Leading edge: a statement at the start of a line, after a ";" or "}" that
// left the lexer as a fresh one starts, with no recorded error nearby and
// enough unchanged tokens before the change for the parser's look-ahead
// (or the statement after a failed one's resynchronisation, see
// `window_after_recovery`); else the start of the text.
void find_leading_edge(const Work& w, const std::vector<Node>& stmts, StatementWindow& win) {
  const TreeUpdateInput& in = w.in;
  const TokenList& old = *in.old_tokens;
  const CheckpointList& cps = *in.old_checkpoints;
  for (std::size_t j = win.first_changed + 1; j-- > 0;) {
    if (window_after_recovery(w, stmts, j, win)) return;
    if (j == 0) break;
    const Node& first = stmts[j];
    const Node& before = stmts[j - 1];
    if (first.kind.is<kinds::Error>() || before.kind.is<kinds::Error>()) continue;
    auto ls = blank_line_start(in.old_text, first.location.start);
    const bool mid_line = !ls;
    if (mid_line) {
      if (!window_can_start_mid_line(in.old_text, first.location.start)) continue;
      ls = first.location.start;
    }
    const std::size_t k = first_token_at(old, *ls);
    // An error at the statement's first token may be the statement before's
    // ("expected ';'"), which the window would not record again.
    if (k == 0 || k >= old.size() || !is_after_statement_token(old[k - 1]) ||
        !parser::only_layout_between(in.old_text, old[k - 1].end, *ls) ||
        win.errors_in(before.location.start, std::max(*ls, old[k].start) + 1) ||
        !lookahead_unchanged(old, k, in.change.start)) {
      continue;
    }
    const LexCheckpoint* cp = after_checkpoint_at(cps, old[k - 1].end);
    if (!cp) continue;
    // The window's lexer starts fresh, expecting a term; after a "}" the
    // old one expected an operator, which reads most statement starts alike.
    if (!is_clean_state(*cp->lexer_state) &&
        !(is_clean_but_for_mode(*cp->lexer_state) && starts_alike_in_both_modes(in.old_text, old[k].start)))
      continue;
    win.first = j;
    win.start = *ls;
    win.starts_mid_line = mid_line;
    return;
  }
  win.first = 0;
  win.start = 0;
}

// A window may end mid-line before the statement starting at token `k`
// when the lexer left the statement before it with nothing pending (a
// heredoc body would start on the next line, past the window's end).
bool window_can_end_mid_line(const TreeUpdateInput& in, std::size_t k) {
  const TokenList& old = *in.old_tokens;
  if (k == 0 || k >= old.size() || !is_after_statement_token(old[k - 1])) return false;
  if (!parser::only_layout_between(in.old_text, old[k - 1].end, old[k].start)) return false;
  const LexCheckpoint* cp = after_checkpoint_at(*in.old_checkpoints, old[k - 1].end);
  return cp && is_clean_but_for_mode(*cp->lexer_state);
}

// A window may end at the start of the line holding token `k` when the
// statement before it ended with a ";" or "}" that left the lexer with
// nothing open. The statements kept after the window were read from the
// parser's lexer state there, which the tokens do not show: that lexer
// starts over with nothing open where it re-reads a "/" as a pattern, so
// past an open "(" its state may differ from the old text's (a "<<" after
// a word is a heredoc with nothing open, a shift inside a list). Heredoc
// bodies still pending there lie before the line; a token read to the end
// of the text for a closer is the window parse's to refuse.
bool window_can_end_at_line_start(const TreeUpdateInput& in, std::size_t k) {
  const TokenList& old = *in.old_tokens;
  if (k == 0 || k > old.size() || !is_after_statement_token(old[k - 1])) return false;
  const LexCheckpoint* cp = after_checkpoint_at(*in.old_checkpoints, old[k - 1].end);
  if (!cp) return false;
  lexer::LexerCheckpoint state = *cp->lexer_state;
  state.pending_heredocs.clear();
  state.read_to_end_at = std::string_view::npos;
  return is_clean_but_for_mode(state);
}

// Trailing edge: unchanged statements after the change, the last ones
// compared, up to a statement at the start of a line (see
// `window_can_end_at_line_start`; or after others on its line, see
// `window_can_end_mid_line`) from which the new tokens are the old ones
// moved; else the end of the text.
void find_trailing_edge(const Work& w, const std::vector<Node>& stmts, StatementWindow& win) {
  const TreeUpdateInput& in = w.in;
  const TokenList& old = *in.old_tokens;
  const std::size_t n = stmts.size();
  const std::size_t e = in.change.old_end;
  std::size_t u = std::min(n, win.last_changed + 1 + kTrailingMargin);
  std::size_t b = in.old_text.size();
  for (; u < n; ++u) {
    const Node& next = stmts[u];
    // The rest of the text after a heredoc left open is its body: a window
    // ending there would cut the body off.
    if (next.kind.is<kinds::Error>() || next.kind.is<kinds::UnknownRest>()) continue;
    auto ls = blank_line_start(in.old_text, next.location.start);
    const bool mid_line = !ls;
    if (mid_line) {
      const std::size_t first_token = first_token_at(old, next.location.start);
      if (first_token >= old.size() || old[first_token].start != next.location.start ||
          !window_can_end_mid_line(in, first_token))
        continue;
      ls = next.location.start;
    }
    if (*ls < e + kSlack || w.tree.location.end < *ls) continue;
    const std::size_t k = first_token_at(old, *ls);
    // A body that starts the line belongs to an introducer in the window,
    // whose parser would find no body past the window's end (nor the rest a
    // lexer gave up on, which may be an unterminated one).
    if (k < old.size() && (old[k].token_type == TokenType::HeredocBody || old[k].token_type == TokenType::FormatBody ||
                           old[k].token_type == TokenType::DataBody || old[k].token_type == TokenType::UnknownRest))
      continue;
    if (k < first_token_at(old, e + kSlack) + kParserLookahead) continue;
    if (!in.relex->resync_old || k <= *in.relex->resync_old) continue;
    if (!mid_line && !window_can_end_at_line_start(in, k)) continue;
    b = *ls;
    break;
  }
  win.tail = u;
  win.has_tail = u < n;
  win.old_end = b;
  win.new_end = win.has_tail ? static_cast<std::size_t>(static_cast<std::ptrdiff_t>(b) + in.change.delta())
                             : in.new_text.size();
}

// How far past a brace the parser may read raw text to decide it (see
// `parser::starts_block_chain`).
constexpr std::size_t kBraceReach = 4096;

bool is_brace_scan_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The braces the parser decides by reading raw text ahead decide alike in
// the window's text and in the whole text. Only a brace whose reading can
// reach the window's end is checked: one within the reach of that end, or
// of the blanks and word that end the window (read after a brace's match).
bool braces_decided_alike(std::string_view window, std::string_view text, std::size_t window_at) {
  std::size_t s = window.size();
  while (s > 0 && is_brace_scan_blank(window[s - 1])) --s;
  while (s > 0 && (std::isalnum(static_cast<unsigned char>(window[s - 1])) || window[s - 1] == '_')) --s;
  while (s > 0 && is_brace_scan_blank(window[s - 1])) --s;
  const std::size_t from = s > kBraceReach + 1 ? s - kBraceReach - 1 : 0;
  for (std::size_t j = window.find('{', from); j != std::string_view::npos; j = window.find('{', j + 1)) {
    if (parser::starts_block_chain(window, j) != parser::starts_block_chain(text, window_at + j)) return false;
  }
  return true;
}

// A run of members of one long list that a window's parse leaves out of its
// text: plain numbers, each followed by a comma and blanks only. The parser
// reads such members one by one by the same rule, each alike whatever its
// digits, and none records an error; with as many members kept on either
// side as its look-ahead reaches, the members around the run read the same
// without it. So the window's tree is the one parsed without the run with
// the run's members put back between the members kept around it (or, when
// the parser dropped those, with none put back), and its errors the same.
struct Elision {
  std::size_t from = 0, to = 0; // the run in the new text: its first member up to the member kept after it
  base::ByteSpan before, after; // the members kept around it, in the new text
  std::vector<Node>* list = nullptr; // the old list and the run's members in it
  std::size_t first = 0, last = 0;         // [first, last)
  bool after_change = false;               // its members move by the change
};

// Runs shorter than this are parsed: leaving them out would save little.
constexpr std::size_t kElisionMinBytes = 4096;
// Members kept on either side of a run: more than the parser's look-ahead
// reaches in tokens (a member and its comma are two).
constexpr std::size_t kElisionKeptMembers = 3;
// Bytes around the change whose members are parsed.
constexpr std::size_t kElisionChangeMargin = 256;

bool is_plain_number(const Node& n) { return n.kind.is<kinds::Number>(); }

// Only blanks and exactly one comma.
bool is_plain_separator(std::string_view gap) {
  std::size_t commas = 0;
  for (const char c : gap) {
    if (c == ',') ++commas;
    else if (c != ' ' && c != '\t' && c != '\n') return false;
  }
  return commas == 1;
}

// The runs of the changed statements' long lists the window's parse may
// leave out, in text order; empty when none. (The unchanged statements the
// window parses again are compared with the old ones, and so parsed whole.)
std::vector<Elision> find_elisions(const Work& w, std::vector<Node>& stmts, const StatementWindow& win) {
  const TreeUpdateInput& in = w.in;
  const std::size_t cs = in.change.start > kElisionChangeMargin ? in.change.start - kElisionChangeMargin : 0;
  const std::size_t ce = in.change.old_end + kElisionChangeMargin;
  const auto to_new = [&](std::size_t p) {
    return p >= in.change.old_end ? static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + in.change.delta()) : p;
  };
  // The change may make the text after it read otherwise (a quote opened
  // reads to the end): runs lie where the new tokens are the old ones, before
  // the re-lexed tokens or after the token the re-lex caught up with.
  const TokenList& old = *in.old_tokens;
  const Relex& relex = *in.relex;
  const std::size_t lexed_from = relex.first_old < old.size() ? old[relex.first_old].start : in.old_text.size();
  std::size_t lexed_to = static_cast<std::size_t>(-1);
  if (relex.resync_old) lexed_to = *relex.resync_old + 1 < old.size() ? old[*relex.resync_old + 1].start : in.old_text.size();
  std::vector<Elision> out;
  const auto scan_list = [&](std::vector<Node>& list) {
    const std::size_t n = list.size();
    std::size_t i = 0;
    while (i < n) {
      // A maximal run of plain members [i, j) clear of the change.
      std::size_t j = i;
      while (j < n && is_plain_number(list[j]) && (list[j].location.end <= cs || list[j].location.start >= ce) &&
             (j == i || ((list[j - 1].location.end <= cs) == (list[j].location.end <= cs) &&
                         is_plain_separator(in.old_text.substr(list[j - 1].location.end,
                                                               list[j].location.start - list[j - 1].location.end)))))
        ++j;
      if (j == i) {
        ++i;
        continue;
      }
      const bool unchanged_tokens = list[j - 1].location.end <= cs ? list[j - 1].location.end <= lexed_from
                                                                    : list[i].location.start >= lexed_to;
      if (unchanged_tokens && j - i > 2 * kElisionKeptMembers + 1) {
        const std::size_t a = i + kElisionKeptMembers, b = j - kElisionKeptMembers;
        Elision e;
        e.from = to_new(list[a].location.start);
        e.to = to_new(list[b].location.start);
        e.before = {to_new(list[a - 1].location.start), to_new(list[a - 1].location.end)};
        e.after = {to_new(list[b].location.start), to_new(list[b].location.end)};
        e.list = &list;
        e.first = a;
        e.last = b;
        e.after_change = list[a].location.start >= ce;
        if (e.to - e.from >= kElisionMinBytes) out.push_back(e);
      }
      i = j;
    }
  };
  // Only nodes long enough to hold a run are gone into.
  const auto long_children = [](Node& node, auto&& push) {
    node.for_each_child([&](Node& c) {
      if (c.location.end - c.location.start >= kElisionMinBytes) push(c);
    });
  };
  for (std::size_t k = win.first_changed; k <= win.last_changed && k < stmts.size(); ++k) {
    if (stmts[k].location.end - stmts[k].location.start < kElisionMinBytes) continue;
    parser::walk_through(stmts[k], long_children, [&](Node& node) {
      if (auto* a = node.kind.get_if<kinds::ArrayLiteral>()) scan_list(a->elements);
      else if (auto* f = node.kind.get_if<kinds::FunctionCall>()) scan_list(f->args);
    });
  }
  std::sort(out.begin(), out.end(), [](const Elision& x, const Elision& y) { return x.from < y.from; });
  // Runs must lie inside the window's text, apart, and with nothing the
  // parser reads across them: a brace decided by reading raw text ahead, or
  // a heredoc whose body would start on a line the run holds.
  std::vector<Elision> kept;
  for (const Elision& e : out) {
    if (e.before.start < win.start || e.to > win.new_end) continue;
    if (!kept.empty() && e.from < kept.back().to) continue;
    const std::size_t brace_from = e.before.start > kBraceLookBehind ? e.before.start - kBraceLookBehind : 0;
    if (in.new_text.substr(brace_from, e.from - brace_from).find('{') != std::string_view::npos) continue;
    if (in.new_text.substr(e.from, e.to - e.from).find('\n') != std::string_view::npos &&
        in.new_text.substr(0, e.from).find("<<") != std::string_view::npos)
      continue;
    kept.push_back(e);
  }
  return kept;
}

// Puts the runs' members back into `parsed` (at new-text offsets, the runs
// already accounted for in its offsets): between the members kept around a
// run where they stand side by side in one list, nowhere where the parser
// dropped both (and no node but the root spans the run). False otherwise.
// The members are moved out of the old tree, which the window replaces: it
// is left damaged once `taken` is set.
bool restore_elisions(ParsedText& parsed, const std::vector<Elision>& elisions, std::ptrdiff_t delta, bool& taken) {
  struct Place {
    std::vector<Node>* host = nullptr; // a list field: it stays put while lists around it grow
    std::size_t at = 0;
    std::size_t seen = 0; // nodes spanning a kept member, or the whole run
    bool ambiguous = false;
  };
  std::vector<Place> places(elisions.size());
  // One walk for all runs, before any is put back.
  parser::walk_mutable(parsed.tree, [&](Node& node) {
    std::vector<Node>* list = nullptr;
    if (auto* a = node.kind.get_if<kinds::ArrayLiteral>()) list = &a->elements;
    else if (auto* f = node.kind.get_if<kinds::FunctionCall>()) list = &f->args;
    for (std::size_t k = 0; k < elisions.size(); ++k) {
      const Elision& e = elisions[k];
      Place& place = places[k];
      if (node.location == e.before || node.location == e.after) ++place.seen;
      else if (&node != &parsed.tree && node.location.start <= e.from && e.to <= node.location.end) ++place.seen;
      if (!list || node.location.end < e.after.end || e.before.start < node.location.start) continue;
      auto it = std::lower_bound(list->begin(), list->end(), e.after.start,
                                 [](const Node& m, std::size_t p) { return m.location.start < p; });
      if (it == list->begin() || it == list->end() || it->location != e.after || std::prev(it)->location != e.before)
        continue;
      if (place.host) place.ambiguous = true;
      place.host = list;
      place.at = static_cast<std::size_t>(it - list->begin());
    }
  });
  for (std::size_t k = 0; k < elisions.size(); ++k) {
    const Place& place = places[k];
    if (place.ambiguous || (!place.host && place.seen != 0)) return false;
    if (place.host && (!is_plain_number((*place.host)[place.at - 1]) || !is_plain_number((*place.host)[place.at])))
      return false;
  }
  // Last first: a run put back before another in the same list would move it.
  for (std::size_t k = elisions.size(); k-- > 0;) {
    const Elision& e = elisions[k];
    const Place& place = places[k];
    if (!place.host) continue;
    taken = true;
    std::vector<Node> members(std::make_move_iterator(e.list->begin() + static_cast<std::ptrdiff_t>(e.first)),
                              std::make_move_iterator(e.list->begin() + static_cast<std::ptrdiff_t>(e.last)));
    if (e.after_change && delta != 0) {
      PositionMap moved;
      moved.delta = delta;
      for (Node& m : members) (void)move_tree(m, moved);
    }
    place.host->insert(place.host->begin() + static_cast<std::ptrdiff_t>(place.at),
                       std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
  }
  return true;
}

// Parses the window's new text and moves the result to document offsets;
// nothing when the window cannot stand alone (a fatal error, a pattern left
// open that may close after it, an error outside it).
std::optional<ParsedText> parse_window(Work& w, StatementWindow& win, const std::vector<Elision>& elisions,
                                       bool& taken) {
  const TreeUpdateInput& in = w.in;
  win.prefix = win.start > 0 ? 1 : 0;
  std::string text;
  text.reserve(win.prefix + (win.new_end - win.start));
  if (win.prefix) text.push_back(win.starts_mid_line ? ' ' : '\n');
  text.append(in.new_text.substr(win.start, win.new_end - win.start));
  if (win.parens_left_open && text.find("<<") != std::string::npos) return std::nullopt;
  if (win.has_tail && !braces_decided_alike(text, in.new_text, win.start - win.prefix)) return std::nullopt;
  // Long runs of list members are left out of the text parsed (see `Elision`).
  std::vector<std::pair<std::size_t, std::size_t>> cuts; // where in the parsed text, and how much was left out
  if (!elisions.empty()) {
    const std::size_t base = win.start - win.prefix;
    std::string shortened;
    std::size_t copied = 0; // window text offset
    for (const Elision& e : elisions) {
      shortened.append(text, copied, e.from - base - copied);
      cuts.emplace_back(shortened.size(), e.to - e.from);
      copied = e.to - base;
    }
    shortened.append(text, copied, std::string::npos);
    text = std::move(shortened);
  }
  ParsedText parsed = parse_text(text);
  w.out.reparsed_bytes = text.size();
  if (parsed.fatal) return std::nullopt;
  // Text that the window's parser may read past its end (a heredoc body, a
  // format) is caught by the comparisons with the kept neighbours; a
  // pattern left open may close in the text after the window (or after a
  // run left out).
  if (parsed.read_to_end_at != std::string_view::npos && (win.has_tail || !cuts.empty())) return std::nullopt;
  auto* program = parsed.tree.kind.get_if<kinds::Program>();
  if (!program || program->statements.empty()) return std::nullopt;

  for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
    PositionMap back;
    back.split = cut->first;
    back.delta = static_cast<std::ptrdiff_t>(cut->second);
    if (!move_tree(parsed.tree, back) || !move_errors(parsed.errors, back)) return std::nullopt;
  }
  PositionMap to_doc;
  to_doc.delta = static_cast<std::ptrdiff_t>(win.start) - static_cast<std::ptrdiff_t>(win.prefix);
  if (!move_tree(parsed.tree, to_doc) || !move_errors(parsed.errors, to_doc)) return std::nullopt;
  if (!elisions.empty() && !restore_elisions(parsed, elisions, in.change.delta(), taken)) return std::nullopt;
  for (const ParseError& err : parsed.errors) {
    const std::size_t at = err.location();
    if (at < win.start || at > win.new_end || (win.has_tail && at == win.new_end)) return std::nullopt;
  }
  if (program->statements.size() < win.lead() + win.trail()) return std::nullopt;
  return parsed;
}

std::vector<const ParseError*> errors_located(const std::vector<ParseError>& list, std::size_t lo, std::size_t hi) {
  std::vector<const ParseError*> out;
  for (const ParseError& err : list) {
    const std::size_t at = err.location();
    if (at >= lo && at < hi) out.push_back(&err);
  }
  return out;
}

bool same_errors(const std::vector<const ParseError*>& x, const std::vector<ParseError>& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!(*x[i] == y[i])) return false;
  return true;
}

// How the window's parse compares with the tree it would replace.
enum class Agreement { Same, Diverged, Unusable };

// The unchanged statements the window re-parsed, and their recorded errors,
// came out as they were (those after the change moved by the change); the
// old errors fall into the three runs before, in and after the window.
Agreement neighbours_agree(const Work& w, const std::vector<Node>& stmts, const StatementWindow& win,
                           const ParsedText& parsed, const PositionMap& tail_map) {
  const std::vector<Node>& ws = parsed.tree.kind.get_if<kinds::Program>()->statements;
  const std::size_t lead = win.lead(), trail = win.trail();
  for (std::size_t i = 0; i < lead; ++i) {
    if (!(ws[i] == stmts[win.first + i])) return Agreement::Diverged;
  }
  for (std::size_t i = 0; i < trail; ++i) {
    Node moved = stmts[win.last_changed + 1 + i];
    if (!move_tree(moved, tail_map) || !(moved == ws[ws.size() - trail + i])) return Agreement::Diverged;
  }

  const std::vector<std::size_t>& locations = win.error_locations;
  const auto [ea, eb] = win.error_runs();
  for (std::size_t i = ea; i < locations.size(); ++i) {
    if (locations[i] < win.start || (i >= eb && locations[i] < win.tail_from())) return Agreement::Unusable;
  }
  if (lead > 0) {
    const std::size_t hi = stmts[win.first_changed].location.start;
    std::vector<ParseError> expected;
    for (const ParseError* err : errors_located(w.errors, win.start, hi)) expected.push_back(*err);
    if (!same_errors(errors_located(parsed.errors, win.start, hi), expected)) return Agreement::Diverged;
  }
  if (trail > 0) {
    const std::size_t lo = stmts[win.last_changed + 1].location.start;
    std::vector<ParseError> expected;
    for (const ParseError* err : errors_located(w.errors, lo, win.old_end)) expected.push_back(*err);
    if (!move_errors(expected, tail_map)) return Agreement::Unusable;
    const auto new_lo = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(lo) + w.in.change.delta());
    if (!same_errors(errors_located(parsed.errors, new_lo, win.new_end), expected)) return Agreement::Diverged;
  }
  return Agreement::Same;
}

// Puts the window's statements and errors in place of the old ones and
// moves those after it. The old tree is taken apart: Damaged when an offset
// after the window had no image.
Attempt splice_window(Work& w, std::vector<Node>& stmts, const StatementWindow& win, ParsedText& parsed,
                      const PositionMap& tail_map) {
  constexpr std::size_t npos = std::string_view::npos;
  const std::size_t n = stmts.size();
  std::vector<Node>& ws = parsed.tree.kind.get_if<kinds::Program>()->statements;
  bool ok = true;
  for (std::size_t i = win.tail; i < n; ++i) ok = move_tree(stmts[i], tail_map) && ok;
  // In place: a long file's statements stay where they are, and only those
  // after the window shift when the window's count changed.
  const auto first = stmts.begin() + static_cast<std::ptrdiff_t>(win.first);
  const std::size_t replaced = win.tail - win.first;
  const std::size_t common = std::min(replaced, ws.size());
  std::move(ws.begin(), ws.begin() + static_cast<std::ptrdiff_t>(common), first);
  if (ws.size() < replaced) {
    stmts.erase(first + static_cast<std::ptrdiff_t>(common), first + static_cast<std::ptrdiff_t>(replaced));
  } else if (ws.size() > replaced) {
    stmts.insert(first + static_cast<std::ptrdiff_t>(common), std::make_move_iterator(ws.begin() + static_cast<std::ptrdiff_t>(common)),
                 std::make_move_iterator(ws.end()));
  }

  const auto [ea, eb] = win.error_runs();
  std::vector<ParseError> errors;
  errors.reserve(w.errors.size() + parsed.errors.size());
  for (std::size_t i = 0; i < ea; ++i) errors.push_back(std::move(w.errors[i]));
  for (ParseError& err : parsed.errors) errors.push_back(std::move(err));
  std::vector<ParseError> tail_errors(std::make_move_iterator(w.errors.begin() + static_cast<std::ptrdiff_t>(eb)),
                                      std::make_move_iterator(w.errors.end()));
  ok = move_errors(tail_errors, tail_map) && ok;
  for (ParseError& err : tail_errors) errors.push_back(std::move(err));

  base::ByteSpan span;
  span.start = win.first > 0 ? w.tree.location.start : parsed.tree.location.start;
  span.end = win.has_tail ? static_cast<std::size_t>(static_cast<std::ptrdiff_t>(w.tree.location.end) +
                                                     w.in.change.delta())
                          : parsed.tree.location.end;
  w.tree.location = span;
  w.errors = std::move(errors);
  w.out.path = TreeUpdatePath::StatementWindow;
  // The lead and trailing neighbours came out as before.
  w.head_kept = win.first_changed;
  w.tail_kept = win.has_tail ? n - (win.last_changed + 1) : 0;
  // The old one lay after the change (or there would be no window): in the
  // window it was parsed again, in the tail it moved.
  if (parsed.read_to_end_at != npos) {
    w.out.read_to_end_at = parsed.read_to_end_at + win.start - win.prefix;
  } else if (w.in.read_to_end_at != npos && win.has_tail && w.in.read_to_end_at >= win.old_end) {
    w.out.read_to_end_at =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(w.in.read_to_end_at) + w.in.change.delta());
  }
  return ok ? Attempt::Done : Attempt::Damaged;
}

// The first token of a list's member that a statement may start with and
// still be read as that member: a number, a string or a variable (a word or
// a bracket at a statement's start may be a label, a call or a block).
bool starts_member_alike_at_statement_start(const Token& t) {
  switch (t.token_type) {
  case TokenType::Number:
  case TokenType::StringLiteral:
  case TokenType::QuoteSingle:
  case TokenType::QuoteDouble:
  case TokenType::InterpolatedString:
    return true;
  case TokenType::Identifier:
    return !t.text.empty() && (t.text.front() == '$' || t.text.front() == '@');
  default:
    return false;
  }
}

// A ";" typed after a separator of a long top-level list (`1, 2,; 3, 4`):
// the statement ends there, and a new one starts at the next member. The
// parser reads the members of a list one by one by the same rule, so the new
// statement's list is the old one's members from there on, moved, provided
// its first member reads alike at a statement's start (checked by reading it
// alone) and no fat comma can make either list a hash. Only the statement's
// head, up to the ";", is parsed again, with the window's leading edge; the
// rest of the statement and everything after it moves.
Attempt try_statement_split(Work& w) {
  const TreeUpdateInput& in = w.in;
  const TokenList& old = *in.old_tokens;
  const Relex& relex = *in.relex;
  const std::size_t s = in.change.start, e = in.change.old_end;
  const std::ptrdiff_t delta = in.change.delta();
  auto* program = w.tree.kind.get_if<kinds::Program>();
  if (!program || !relex.resync_old || relex.heredoc_pending_at_start || delta <= 0) return Attempt::Declined;
  std::vector<Node>& stmts = program->statements;
  auto it = std::upper_bound(stmts.begin(), stmts.end(), s,
                             [](std::size_t p, const Node& c) { return p < c.location.start; });
  if (it == stmts.begin()) return Attempt::Declined;
  const std::size_t index = static_cast<std::size_t>(std::prev(it) - stmts.begin());
  Node& statement = stmts[index];
  if (!(statement.location.start < s && e < statement.location.end) ||
      statement.location.end - statement.location.start < kListElementMinStatement)
    return Attempt::Declined;
  auto* expression_statement = statement.kind.get_if<kinds::ExpressionStatement>();
  if (!expression_statement || !expression_statement->expression) return Attempt::Declined;
  Node& list_node = *expression_statement->expression;
  auto* list = list_node.kind.get_if<kinds::ArrayLiteral>();
  if (!list || list_node.location.start != statement.location.start) return Attempt::Declined;
  std::vector<Node>& members = list->elements;
  // The member the new statement starts with: the first after the change.
  const auto at = std::lower_bound(members.begin(), members.end(), e,
                                   [](const Node& m, std::size_t p) { return m.location.start < p; });
  const std::size_t k = static_cast<std::size_t>(at - members.begin());
  if (k == 0 || k + 2 > members.size() || members[k - 1].location.end > s) return Attempt::Declined;
  const Node& first_member = members[k];

  // Old tokens: the members' separator, blanks, then the member.
  const std::size_t member_first = first_token_at(old, first_member.location.start);
  if (member_first >= old.size() || old[member_first].start != first_member.location.start) return Attempt::Declined;
  const auto is_blank = [](const Token& t) {
    return t.token_type == TokenType::Whitespace || t.token_type == TokenType::Newline;
  };
  std::size_t comma = member_first - 1;
  while (comma > 0 && is_blank(old[comma])) --comma;
  if (old[comma].token_type != TokenType::Comma || old[comma].end > s || old[comma].start < members[k - 1].location.end)
    return Attempt::Declined;
  std::size_t member_last = member_first; // one past the member's last token
  while (member_last < old.size() && old[member_last].end <= first_member.location.end) ++member_last;
  if (old[member_last - 1].end != first_member.location.end || member_last - member_first > kMaxMemberTokens)
    return Attempt::Declined;
  const std::span<const Token> member_tokens = old.span(member_first, member_last - member_first);
  if (!starts_member_alike_at_statement_start(member_tokens.front()) ||
      !std::all_of(member_tokens.begin(), member_tokens.end(), is_self_contained_member_token) ||
      !brackets_balanced(member_tokens))
    return Attempt::Declined;
  // A fat comma anywhere in the list may make it, or the new one, a hash.
  const std::size_t statement_first = first_token_at(old, statement.location.start);
  for (std::size_t i = statement_first; i < old.size() && old[i].start < statement.location.end; ++i) {
    if (old[i].token_type == TokenType::FatArrow || (old[i].token_type == TokenType::Operator && old[i].text == "=>"))
      return Attempt::Declined;
  }

  // New tokens: the old ones up to the separator, blanks and one ";", then
  // the old ones from the member on, moved.
  const std::size_t old_last = *relex.resync_old + 1;
  if (relex.first_old > comma || old_last > old.size()) return Attempt::Declined;
  const std::size_t head = comma + 1 - relex.first_old;
  if (relex.tokens.size() < head) return Attempt::Declined;
  for (std::size_t i = 0; i < head; ++i) {
    if (!same_token_moved(old[relex.first_old + i], relex.tokens[i], 0)) return Attempt::Declined;
  }
  for (std::size_t i = 0; i < head && i < relex.heredoc_pending_after.size(); ++i) {
    if (relex.heredoc_pending_after[i]) return Attempt::Declined;
  }
  // The relexed tokens after the head: the gap's, then (when the re-lex ran
  // past the member's start) old tokens from the member on.
  const std::size_t kept_from_member = old_last > member_first ? old_last - member_first : 0;
  if (relex.tokens.size() < head + kept_from_member) return Attempt::Declined;
  const std::size_t gap_end = relex.tokens.size() - kept_from_member;
  for (std::size_t i = 0; i < kept_from_member; ++i) {
    if (!same_token_moved(old[member_first + i], relex.tokens[gap_end + i], delta)) return Attempt::Declined;
  }
  std::vector<const Token*> gap;
  for (std::size_t i = head; i < gap_end; ++i) gap.push_back(&relex.tokens[i]);
  // Old blanks between the re-lex's end and the member are kept, moved.
  for (std::size_t i = old_last; i < member_first; ++i) gap.push_back(&old[i]);
  std::size_t semicolons = 0;
  std::size_t split_end = 0; // where the ";" ends, in the new text
  for (const Token* t : gap) {
    if (t->token_type == TokenType::Semicolon) {
      ++semicolons;
      split_end = t->end;
    } else if (!is_blank(*t)) {
      return Attempt::Declined;
    }
  }
  if (semicolons != 1 || split_end > s + static_cast<std::size_t>(delta)) return Attempt::Declined;
  // Errors of the statement up to the member come from its head, parsed
  // again; those after it move.
  for (const ParseError& err : w.errors) {
    const std::size_t p = err.location();
    if (p >= statement.location.start && p <= first_member.location.end) return Attempt::Declined;
  }

  // The member read alone at a statement's start, as the new statement's
  // first; the members after it are read after a separator, as before.
  const std::size_t moved_member_start = static_cast<std::size_t>(
      static_cast<std::ptrdiff_t>(first_member.location.start) + delta);
  std::string probe(in.new_text.substr(moved_member_start, first_member.location.end - first_member.location.start));
  probe += ",0;";
  {
    ParsedText alone = parse_text(probe);
    if (alone.fatal || !alone.errors.empty() || alone.read_to_end_at != std::string_view::npos) return Attempt::Declined;
    auto* wrapper = alone.tree.kind.get_if<kinds::Program>();
    if (!wrapper || wrapper->statements.size() != 1) return Attempt::Declined;
    auto* stmt = wrapper->statements.front().kind.get_if<kinds::ExpressionStatement>();
    if (!stmt || !stmt->expression || stmt->expression->location.start != 0) return Attempt::Declined;
    auto* pair = stmt->expression->kind.get_if<kinds::ArrayLiteral>();
    if (!pair || pair->elements.size() != 2) return Attempt::Declined;
    PositionMap back;
    back.delta = static_cast<std::ptrdiff_t>(first_member.location.start);
    if (!move_tree(pair->elements.front(), back) || !(pair->elements.front() == first_member)) return Attempt::Declined;
  }

  // The head: the window's leading edge up to the ";".
  StatementWindow win;
  win.error_locations.reserve(w.errors.size());
  for (const ParseError& err : w.errors) win.error_locations.push_back(err.location());
  if (!find_changed_statements(w, stmts, win) || win.first_changed != index || win.last_changed != index)
    return Attempt::Declined;
  find_leading_edge(w, stmts, win);
  if (win.first_changed != index) return Attempt::Declined;
  win.prefix = win.start > 0 ? 1 : 0;
  std::string text;
  text.reserve(win.prefix + (split_end - win.start));
  if (win.prefix) text.push_back(win.starts_mid_line ? ' ' : '\n');
  text.append(in.new_text.substr(win.start, split_end - win.start));
  if (win.parens_left_open && text.find("<<") != std::string::npos) return Attempt::Declined;
  if (!braces_decided_alike(text, in.new_text, win.start - win.prefix)) return Attempt::Declined;
  ParsedText parsed = parse_text(text);
  w.out.reparsed_bytes = text.size() + probe.size();
  if (parsed.fatal || parsed.read_to_end_at != std::string_view::npos) return Attempt::Declined;
  auto* window_program = parsed.tree.kind.get_if<kinds::Program>();
  if (!window_program || window_program->statements.size() != win.lead() + 1) return Attempt::Declined;
  PositionMap to_doc;
  to_doc.delta = static_cast<std::ptrdiff_t>(win.start) - static_cast<std::ptrdiff_t>(win.prefix);
  if (!move_tree(parsed.tree, to_doc) || !move_errors(parsed.errors, to_doc)) return Attempt::Declined;
  for (const ParseError& err : parsed.errors) {
    const std::size_t p = err.location();
    if (p < win.start || p >= split_end) return Attempt::Declined;
  }
  std::vector<Node>& ws = window_program->statements;
  if (ws.back().location.end > split_end) return Attempt::Declined;
  for (std::size_t i = 0; i < win.lead(); ++i) {
    if (!(ws[i] == stmts[win.first + i])) {
      w.out.window_diverged = true;
      return Attempt::Declined;
    }
  }
  // The old errors before the statement: those before the window are kept,
  // those of its lead statements must come out again.
  std::size_t before = 0;
  while (before < w.errors.size() && w.errors[before].location() < win.start) ++before;
  std::size_t in_lead = before;
  while (in_lead < w.errors.size() && w.errors[in_lead].location() < statement.location.start) ++in_lead;
  {
    std::vector<ParseError> expected(w.errors.begin() + static_cast<std::ptrdiff_t>(before),
                                     w.errors.begin() + static_cast<std::ptrdiff_t>(in_lead));
    if (!same_errors(errors_located(parsed.errors, win.start, statement.location.start), expected)) {
      w.out.window_diverged = true;
      return Attempt::Declined;
    }
  }
  // Recorded errors follow the text: the rest lie past the member.
  for (std::size_t i = in_lead; i < w.errors.size(); ++i) {
    if (w.errors[i].location() <= first_member.location.end) return Attempt::Declined;
  }

  // Nothing of the old tree has changed yet: from here on it is taken apart.
  PositionMap moved;
  moved.delta = delta;
  bool ok = true;
  const base::ByteSpan list_span = list_node.location;
  const base::ByteSpan statement_span = statement.location;
  std::vector<Node> rest(std::make_move_iterator(members.begin() + static_cast<std::ptrdiff_t>(k)),
                         std::make_move_iterator(members.end()));
  for (Node& m : rest) ok = move_tree(m, moved) && ok;
  const auto shift = [&](std::size_t p) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + delta); };
  const std::size_t tail_start = rest.front().location.start;
  Node tail_list(base::ByteSpan{tail_start, shift(list_span.end)}, kinds::ArrayLiteral{std::move(rest)});
  Node tail(base::ByteSpan{tail_list.location.start, shift(statement_span.end)},
            kinds::ExpressionStatement{parser::box(std::move(tail_list))});
  for (std::size_t i = index + 1; i < stmts.size(); ++i) ok = move_tree(stmts[i], moved) && ok;
  // The window's statements replace the lead and the statement's head; the
  // new statement follows them.
  const auto first = stmts.begin() + static_cast<std::ptrdiff_t>(win.first);
  std::move(ws.begin(), ws.end(), first);
  stmts.insert(stmts.begin() + static_cast<std::ptrdiff_t>(index + 1), std::move(tail));

  std::vector<ParseError> errors;
  errors.reserve(w.errors.size() + parsed.errors.size());
  for (std::size_t i = 0; i < before; ++i) errors.push_back(std::move(w.errors[i]));
  for (ParseError& err : parsed.errors) errors.push_back(std::move(err));
  std::vector<ParseError> after(std::make_move_iterator(w.errors.begin() + static_cast<std::ptrdiff_t>(in_lead)),
                                std::make_move_iterator(w.errors.end()));
  ok = move_errors(after, moved) && ok;
  for (ParseError& err : after) errors.push_back(std::move(err));
  w.errors = std::move(errors);
  if (win.first == 0) w.tree.location.start = parsed.tree.location.start;
  w.tree.location.end = shift(w.tree.location.end);
  if (in.read_to_end_at != std::string_view::npos) w.out.read_to_end_at = shift(in.read_to_end_at);
  w.out.path = TreeUpdatePath::StatementSplit;
  w.head_kept = index;
  w.tail_kept = stmts.size() - (index + 2);
  return ok ? Attempt::Done : Attempt::Damaged;
}

// Re-parses the top-level statements around the change.
Attempt try_statement_window(Work& w) {
  auto* program = w.tree.kind.get_if<kinds::Program>();
  if (!program || program->statements.empty()) return Attempt::Declined;
  std::vector<Node>& stmts = program->statements;

  StatementWindow win;
  win.error_locations.reserve(w.errors.size());
  for (const ParseError& err : w.errors) win.error_locations.push_back(err.location());
  if (!find_changed_statements(w, stmts, win)) return Attempt::Declined;
  find_leading_edge(w, stmts, win);
  find_trailing_edge(w, stmts, win);
  if (win.new_end < win.start) return Attempt::Declined;
  const std::vector<Elision> elisions = find_elisions(w, stmts, win);
  // The whole text: a plain full parse does the same with less checking,
  // unless long runs of list members can be left out of the window's.
  if (win.start == 0 && !win.has_tail && elisions.empty()) return Attempt::Declined;

  // The old parse kept only the first position read to the end; one in the
  // window is parsed again, but a later one in the kept tail was hidden by
  // it and is not known.
  if (win.has_tail && w.in.read_to_end_at != std::string_view::npos && w.in.read_to_end_at < win.old_end) {
    return Attempt::Declined;
  }
  // Once members of the old tree were taken for the window's, the old tree
  // can no longer be given back.
  bool taken = false;
  std::optional<ParsedText> parsed = parse_window(w, win, elisions, taken);
  const Attempt refused = taken ? Attempt::Damaged : Attempt::Declined;
  if (!parsed) return refused;
  PositionMap tail_map;
  tail_map.delta = w.in.change.delta();
  switch (neighbours_agree(w, stmts, win, *parsed, tail_map)) {
  case Agreement::Same: break;
  case Agreement::Diverged: w.out.window_diverged = true; return refused;
  case Agreement::Unusable: return refused;
  }
  return splice_window(w, stmts, win, *parsed, tail_map);
}

// The statements of the updated tree kept from the old one: those wholly
// before the content the change reached and those wholly after it, within
// what the way taken knows it kept.
StatementReuse kept_statements(const Work& w, std::size_t old_count) {
  StatementReuse r;
  r.old_statements = old_count;
  r.byte_shift = w.in.change.delta();
  const auto* program = w.tree.kind.get_if<kinds::Program>();
  if (!program) return r;
  const std::vector<Node>& stmts = program->statements;
  r.statements = stmts.size();
  const std::size_t before = std::min(w.in.change.start, w.changed_from);
  const auto head_end = std::partition_point(stmts.begin(), stmts.end(),
                                             [&](const Node& c) { return c.location.end <= before; });
  const std::size_t after = std::max(w.in.change.new_end, w.changed_to);
  const auto tail_begin = std::partition_point(stmts.begin(), stmts.end(),
                                               [&](const Node& c) { return c.location.start < after; });
  r.head = std::min(static_cast<std::size_t>(head_end - stmts.begin()), w.head_kept);
  r.tail = std::min(static_cast<std::size_t>(stmts.end() - tail_begin), w.tail_kept);
  r.head = std::min(r.head, old_count);
  r.tail = std::min({r.tail, old_count - r.head, r.statements - r.head});
  return r;
}

} // namespace

StatementReuse compose(const StatementReuse& first, const StatementReuse& then) {
  StatementReuse r;
  r.old_statements = first.old_statements;
  r.statements = then.statements;
  r.byte_shift = first.byte_shift + then.byte_shift;
  r.line_shift = first.line_shift + then.line_shift;
  if (first.statements != then.old_statements) return r;
  r.head = std::min(first.head, then.head);
  r.tail = std::min(first.tail, then.tail);
  return r;
}

ParsedText parse_text(std::string_view text) {
  parser::ParseOutcome outcome = parser::parse(text);
  ParsedText out;
  out.tree = std::move(outcome.tree);
  out.errors = std::move(outcome.errors);
  out.fatal = std::move(outcome.fatal);
  out.read_to_end_at = outcome.read_to_end_at;
  return out;
}

Node fatal_error_root(const ParseError& error, std::size_t text_len) {
  kinds::Error root;
  root.cause = error;
  return Node(base::ByteSpan{0, text_len}, std::move(root));
}

TreeUpdate update_parse(Node& tree, std::vector<ParseError>& errors, const TreeUpdateInput& in) {
  TreeUpdate out;
  Attempt attempt = Attempt::Declined;
  constexpr std::size_t npos = std::string_view::npos;
  // A token the parser read to the end of the text may read differently
  // after any change behind its start.
  const bool reads_past_change = in.read_to_end_at != npos && in.read_to_end_at <= in.change.old_end;
  const auto* old_program = tree.kind.get_if<kinds::Program>();
  const std::size_t old_count = old_program ? old_program->statements.size() : 0;
  out.reuse.old_statements = old_count;
  out.reuse.byte_shift = in.change.delta();
  if (tree.kind.is<kinds::Program>() && in.old_tokens && in.old_checkpoints && in.relex && !reads_past_change) {
    Work w{tree, errors, in, out};
    attempt = try_token_shift(w);
    if (attempt == Attempt::Declined) attempt = try_heredoc_body(w);
    if (attempt == Attempt::Declined) attempt = try_list_element(w);
    if (attempt == Attempt::Declined) attempt = try_statement_split(w);
    if (attempt == Attempt::Declined) {
      attempt = try_statement_window(w);
    } else if (attempt == Attempt::Done && in.read_to_end_at != npos && w.out.path != TreeUpdatePath::StatementSplit) {
      // Token shift and heredoc patch move everything after the change.
      out.read_to_end_at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(in.read_to_end_at) + in.change.delta());
    }
    if (attempt == Attempt::Done) {
      out.reuse = kept_statements(w, old_count);
      return out;
    }
  }
  out.read_to_end_at = npos;
  out.path = TreeUpdatePath::FullParse;
  if (!in.full_parse_fallback) {
    out.gave_up = true;
    return out;
  }
  out.reparsed_bytes = in.new_text.size();
  ParsedText parsed = parse_text(in.new_text);
  if (parsed.fatal) {
    out.fatal = std::move(parsed.fatal);
    out.fatal_errors = std::move(parsed.errors);
    if (attempt == Attempt::Damaged) {
      // Give the caller back the old text's tree, as promised.
      ParsedText previous = parse_text(in.old_text);
      tree = std::move(previous.tree);
      errors = std::move(previous.errors);
    }
    return out;
  }
  tree = std::move(parsed.tree);
  errors = std::move(parsed.errors);
  out.read_to_end_at = parsed.read_to_end_at;
  if (const auto* program = tree.kind.get_if<kinds::Program>()) out.reuse.statements = program->statements.size();
  return out;
}

} // namespace vandrel::perl
