// Token lists with resumable checkpoints and re-lexing after a change (see
// incremental_lex.hpp for the guarantees).
#include "perl/incremental/incremental_lex.hpp"

#include "base/line_index.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace vandrel::perl {

namespace {

using lexer::LexerCheckpoint;
using lexer::Token;
using lexer::TokenType;

// Bytes of lexer look-ahead assumed past a token: the lexer peeks over blanks
// at the next token's first characters to classify the current one.
constexpr std::size_t kLookaheadSlack = 8;
// Heredoc bodies scanned beyond this share of the lexer's budget make moved
// tokens unreliable (the budget cuts bodies short), so re-lexing runs to the end.
constexpr std::size_t kHeredocBudgetShare = lexer::kHeredocByteBudget / 2;

bool is_keyword_checkpoint(const Token& t) {
  return t.token_type == TokenType::Keyword && (t.text == "sub" || t.text == "package");
}

bool is_after_checkpoint(const Token& t) {
  return t.token_type == TokenType::LeftBrace || t.token_type == TokenType::RightBrace ||
         t.token_type == TokenType::Semicolon;
}

// One comma in about `kListCheckpointSpacing` of a list gets a checkpoint
// after it, so that an edit inside a long list (generated data, a big
// literal) re-lexes a few elements instead of the rest of the list. The
// choice is made by the text of the element before the comma, never by an
// offset or a count, so that it moves with the text and a re-lex makes the
// same choices as a fresh lex.
constexpr std::uint32_t kListCheckpointSpacing = 16;

bool is_list_checkpoint(const Token* before, const Token& t) {
  if (t.token_type != TokenType::Comma || !before) return false;
  std::uint32_t h = 2166136261u; // FNV-1a
  for (const char c : before->text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h % kListCheckpointSpacing == 0;
}

LexCheckpoint make_checkpoint(std::size_t offset, LexerCheckpoint state, bool before_token,
                              const base::perl_line_index::LineIndex& lines) {
  LexCheckpoint cp;
  cp.byte_offset = offset;
  const base::LineCol lc = lines.line_col(offset);
  cp.line = lc.line;
  cp.column = lc.column;
  cp.mode = static_cast<std::uint8_t>(state.mode);
  cp.lexer_state = std::move(state);
  cp.before_token = before_token;
  return cp;
}

// Maps an offset of the old text into the new one; fails inside the
// replaced bytes.
struct OffsetMap {
  std::size_t start, old_end;
  std::ptrdiff_t delta;
  bool operator()(std::size_t p, std::size_t& out) const {
    if (p < start) {
      out = p;
    } else if (p >= old_end) {
      out = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + delta);
    } else {
      return false;
    }
    return true;
  }
};

// `state` with every offset mapped into the new text; false when one points
// into the replaced bytes. Fields that mean nothing (the quote operator's
// start and delimiter while none is pending) are left alone.
[[gnu::always_inline]] inline bool map_state(LexerCheckpoint& state, const OffsetMap& map) {
  bool ok = map(state.position, state.position) && map(state.line_start, state.line_start);
  for (auto& h : state.pending_heredocs) {
    ok = ok && map(h.terminator_start, h.terminator_start);
    if (h.body_start != 0) ok = ok && map(h.body_start, h.body_start);
  }
  if (state.quote_op_pending) {
    ok = ok && map(state.quote_op_offset, state.quote_op_offset) && map(state.quote_op_start, state.quote_op_start);
  }
  if (state.angle_input_close != std::string_view::npos)
    ok = ok && map(state.angle_input_close, state.angle_input_close);
  if (state.read_to_end_at != std::string_view::npos) ok = ok && map(state.read_to_end_at, state.read_to_end_at);
  return ok;
}

// Whether the lexer, now in `current` over the new text, will produce exactly
// the old tokens after the point where `recorded` was taken, moved. All the
// text the state refers to must lie after the change (so it is the same
// text), and the states must agree field by field.
bool resumes_like(const LexerCheckpoint& current, LexerCheckpoint recorded, const OffsetMap& map) {
  // The lexer reads its line start only to tell whether it stands at it; a
  // line start behind the position (mid-line in both texts) reads alike
  // wherever it lies, so a change earlier on a long line does not keep the
  // lexer from resynchronising on the same line.
  const bool mid_line = recorded.line_start < map.old_end && recorded.line_start < recorded.position &&
                        current.line_start < current.position;
  if (recorded.line_start < map.old_end) {
    if (!mid_line) return false;
    recorded.line_start = recorded.position;
  }
  if (!map_state(recorded, map)) return false;
  if (mid_line) recorded.line_start = current.line_start;
  for (const auto& h : recorded.pending_heredocs) {
    if (h.terminator_start < map.old_end) return false;
  }
  if (recorded.quote_op_pending && recorded.quote_op_start < map.old_end) return false;
  if (recorded.angle_input_close != std::string_view::npos && recorded.angle_input_close < map.old_end) return false;
  // The heredoc budgets are bounded separately.
  recorded.heredoc_bytes_scanned = current.heredoc_bytes_scanned;
  if (!recorded.quote_op_pending) {
    recorded.quote_op_start = current.quote_op_start;
    recorded.quote_delimiter = current.quote_delimiter;
  }
  return recorded == current;
}


// A "<" where a term is expected looks for its ">" up to its line's end and
// keeps the answer in the lexer state (`angle_input_close`, npos when there is
// none), so every state taken after it on that line depends on the whole line.
// The first such "<" on the line holding `at`, before `at`; npos when none.
// The text before `at` is the same in the old and the new text.
std::size_t first_angle_opener_on_line(const TokenList& old_tokens, std::string_view text,
                                       std::size_t at) {
  at = std::min(at, text.size());
  const std::size_t line_break = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const std::size_t line_start = line_break == std::string_view::npos ? 0 : line_break + 1;
  for (std::size_t q = text.find('<', line_start); q < at; q = text.find('<', q + 1)) {
    const std::size_t k = first_token_at(old_tokens, q);
    if (k < old_tokens.size() && old_tokens[k].start == q && old_tokens[k].token_type == TokenType::Operator &&
        old_tokens[k].text == "<")
      return q;
  }
  return std::string_view::npos;
}

// Points a token's views at the same bytes of another copy of the text,
// `shift` bytes further on.
[[gnu::always_inline]] inline void repoint(Token& t, const char* from, std::size_t from_size, const char* to,
                                            std::ptrdiff_t shift) {
  auto move_view = [&](std::string_view v) -> std::string_view {
    if (v.empty()) return {};
    if (v.data() < from || v.data() > from + from_size) return v;
    const auto off = static_cast<std::ptrdiff_t>(v.data() - from) + shift;
    return std::string_view(to + off, v.size());
  };
  t.text = move_view(t.text);
  for (auto& part : t.parts) part.text = move_view(part.text);
}

// Moves `from` into `to`. Almost every token has no message and no string
// parts: then only its plain fields are copied, which costs a fraction of
// the string's and the vector's move (a long file's tail is tens of
// thousands of tokens, moved whenever an edit changes their count).
struct TokenFields {
  TokenType token_type;
  std::string_view text;
  std::size_t start, end;
  std::string message;
  std::vector<lexer::StringPart> parts;
};
static_assert(sizeof(Token) == sizeof(TokenFields), "move_into copies each plain field of a token: add new ones there");

[[gnu::always_inline]] inline void move_into(Token& to, Token& from) {
  if (from.message.empty() && to.message.empty() && from.parts.empty() && to.parts.empty()) {
    to.token_type = from.token_type;
    to.text = from.text;
    to.start = from.start;
    to.end = from.end;
  } else {
    to = std::move(from);
  }
}
void move_into(LexCheckpoint& to, LexCheckpoint& from) { to = std::move(from); }

// Replaces v[from, to) by `middle` and applies `fix` to each element after
// it, in the same pass that moves it: the tail is read and written once,
// however the sizes differ (a long file's tail is most of its tokens).
template <class T, class Fix>
void splice_fixing(std::vector<T>& v, std::size_t from, std::size_t to, std::vector<T>& middle, Fix&& fix) {
  const std::size_t m = middle.size();
  const std::size_t old_size = v.size();
  const std::size_t tail = old_size - to;
  const std::size_t new_size = from + m + tail;
  if (new_size > v.capacity()) {
    // A new buffer: the head moves once anyway, and the tail lands in place.
    std::vector<T> out;
    out.reserve(std::max(new_size, old_size + old_size / 2));
    std::move(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(from), std::back_inserter(out));
    std::move(middle.begin(), middle.end(), std::back_inserter(out));
    for (std::size_t i = to; i < old_size; ++i) {
      out.push_back(std::move(v[i]));
      fix(out.back());
    }
    v = std::move(out);
    return;
  }
  const std::size_t dest = from + m; // where the tail starts afterwards
  if (dest == to) {
    for (T* p = v.data() + to, *end = v.data() + old_size; p != end; ++p) fix(*p);
  } else if (dest < to) {
    // Shrinking: the tail moves forward.
    T* out = v.data() + dest;
    for (T* p = v.data() + to, *end = v.data() + old_size; p != end; ++p, ++out) {
      move_into(*out, *p);
      fix(*out);
    }
    v.resize(new_size);
  } else {
    // Growing within the capacity: the tail moves back, last first.
    v.resize(new_size);
    T* out = v.data() + new_size;
    for (T* p = v.data() + old_size, *begin = v.data() + to; p != begin;) {
      --p;
      --out;
      move_into(*out, *p);
      fix(*out);
    }
  }
  std::move(middle.begin(), middle.end(), v.begin() + static_cast<std::ptrdiff_t>(from));
}

} // namespace

std::size_t first_token_at(const std::vector<Token>& tokens, std::size_t offset, std::size_t from) {
  auto it = std::lower_bound(tokens.begin() + static_cast<std::ptrdiff_t>(std::min(from, tokens.size())),
                             tokens.end(), offset, [](const Token& t, std::size_t o) { return t.start < o; });
  return static_cast<std::size_t>(it - tokens.begin());
}

const LexCheckpoint* after_checkpoint_at(const std::vector<LexCheckpoint>& cps, std::size_t offset) {
  auto it = std::lower_bound(cps.begin(), cps.end(), offset,
                             [](const LexCheckpoint& c, std::size_t o) { return c.byte_offset < o; });
  for (; it != cps.end() && it->byte_offset == offset; ++it) {
    if (!it->before_token && it->lexer_state) return &*it;
  }
  return nullptr;
}

namespace {

// Offsets of entries that may still owe a shift, read without bringing them
// up to date.
std::size_t start_of(const TokenList& tokens, std::size_t i) {
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tokens.stored(i).start) + tokens.owed(i));
}
std::size_t end_of(const TokenList& tokens, std::size_t i) {
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tokens.stored(i).end) + tokens.owed(i));
}
std::size_t offset_of(const CheckpointList& cps, std::size_t i) {
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(cps.stored(i).byte_offset) + cps.owed(i));
}

// The first index in [lo, hi) whose offset is at least `offset` (`at(i)`
// grows with `i`).
template <class At>
std::size_t lower_index(std::size_t lo, std::size_t hi, std::size_t offset, At&& at) {
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (at(mid) < offset) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::size_t first_checkpoint_at(const CheckpointList& cps, std::size_t offset, std::size_t from = 0) {
  return lower_index(std::min(from, cps.size()), cps.size(), offset,
                     [&](std::size_t i) { return offset_of(cps, i); });
}

} // namespace

std::size_t first_token_at(const TokenList& tokens, std::size_t offset, std::size_t from) {
  return lower_index(std::min(from, tokens.size()), tokens.size(), offset,
                     [&](std::size_t i) { return start_of(tokens, i); });
}

const LexCheckpoint* after_checkpoint_at(const CheckpointList& cps, std::size_t offset) {
  for (std::size_t i = first_checkpoint_at(cps, offset); i < cps.size() && offset_of(cps, i) == offset; ++i) {
    const LexCheckpoint& c = cps[i];
    if (!c.before_token && c.lexer_state) return &c;
  }
  return nullptr;
}

void TokenShift::operator()(Token& token) const {
  repoint(token, text, size, text, delta);
  token.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(token.start) + delta);
  token.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(token.end) + delta);
}

void CheckpointShift::operator()(LexCheckpoint& c) const {
  const std::ptrdiff_t delta = change.delta();
  c.byte_offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.byte_offset) + delta);
  c.line = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.line) + line_delta);
  if (c.lexer_state) {
    // On the line the change ends on (see `resumes_like`), the line start
    // is the one the lexer had where it resynchronised.
    const bool on_changed_line = c.lexer_state->line_start < change.old_end;
    if (on_changed_line) c.lexer_state->line_start = change.old_end;
    (void)map_state(*c.lexer_state, OffsetMap{change.start, change.old_end, delta});
    if (on_changed_line) c.lexer_state->line_start = resync_line_start;
  }
}

bool is_clean_but_for_mode(const lexer::LexerCheckpoint& s) {
  return (s.mode == lexer::LexerMode::ExpectTerm || s.mode == lexer::LexerMode::ExpectOperator) &&
         s.pending_heredocs.empty() && !s.quote_op_pending && s.paren_depth == 0 && s.subscript_brace_depth == 0 &&
         s.signature_paren_depth == 0 && !s.in_signature && !s.expect_signature && !s.after_arrow &&
         !s.subscript_follows && !s.eof_emitted && s.read_to_end_at == std::string_view::npos;
}

bool is_clean_state(const lexer::LexerCheckpoint& s) {
  return s.mode == lexer::LexerMode::ExpectTerm && is_clean_but_for_mode(s);
}

bool starts_alike_in_both_modes(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  const char c = text[at];
  const bool ascii_word_start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  const bool digit = c >= '0' && c <= '9';
  if (ascii_word_start) {
    constexpr std::string_view kFormat = "format";
    if (text.substr(at, kFormat.size()) != kFormat || at + kFormat.size() == text.size()) return true;
    const char after = text[at + kFormat.size()];
    return (after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z') || (after >= '0' && after <= '9') ||
           after == '_';
  }
  return digit || c == '$' || c == '@' || c == '"' || c == '\'' || c == '`' || c == '{';
}

LexedText lex_with_checkpoints(std::string_view text, const base::perl_line_index::LineIndex& lines) {
  LexedText out;
  lexer::PerlLexer lx(text);
  LexerCheckpoint before = lx.checkpoint();
  out.checkpoints.push_back(make_checkpoint(0, before, false, lines));
  for (;;) {
    std::optional<Token> t = lx.next_token();
    if (!t || t->token_type == TokenType::Eof) break;
    if (is_keyword_checkpoint(*t)) out.checkpoints.push_back(make_checkpoint(t->start, std::move(before), true, lines));
    before = lx.checkpoint();
    if (is_after_checkpoint(*t) || is_list_checkpoint(out.tokens.empty() ? nullptr : &out.tokens.back(), *t))
      out.checkpoints.push_back(make_checkpoint(t->end, before, false, lines));
    out.tokens.push_back(std::move(*t));
  }
  out.heredoc_bytes_scanned = lx.heredoc_bytes_scanned_;
  return out;
}

std::vector<LexCheckpoint> create_lex_checkpoints(const std::vector<Token>& tokens,
                                                  const std::vector<std::size_t>& line_starts) {
  const std::vector<std::size_t> fallback{0};
  const std::vector<std::size_t>& starts = line_starts.empty() ? fallback : line_starts;
  auto at = [&](std::size_t offset, bool before_token) {
    LexCheckpoint cp;
    cp.byte_offset = offset;
    cp.line = base::line_of_offset(starts, offset);
    cp.column = offset - starts[cp.line];
    cp.before_token = before_token;
    return cp;
  };
  std::vector<LexCheckpoint> out;
  out.push_back(at(0, false));
  out.back().lexer_state = LexerCheckpoint{};
  const Token* previous = nullptr;
  for (const Token& t : tokens) {
    if (is_after_checkpoint(t) || is_list_checkpoint(previous, t)) out.push_back(at(t.end, false));
    else if (is_keyword_checkpoint(t)) out.push_back(at(t.start, true));
    previous = &t;
  }
  return out;
}

IncrementalResult<Relex> relex_after_change(const TokenList& old_tokens, const CheckpointList& old_checkpoints,
                                            std::size_t old_heredoc_bytes, std::string_view new_text,
                                            const TextChange& change,
                                            const base::perl_line_index::LineIndex& new_lines) {
  const OffsetMap map{change.start, change.old_end, change.delta()};

  // The last checkpoint whose state cannot have been influenced by the
  // changed bytes: the first token after it (which the lexer peeked at)
  // ends well before the change. The initial state depends on nothing.
  std::optional<std::size_t> chosen;
  std::size_t first_old = 0;
  const std::size_t angle_floor = first_angle_opener_on_line(old_tokens, new_text, change.start);
  // Those after the change are skipped unread (they may owe a shift).
  const std::size_t past_change = change.start == std::numeric_limits<std::size_t>::max()
                                      ? old_checkpoints.size()
                                      : first_checkpoint_at(old_checkpoints, change.start + 1);
  for (std::size_t i = past_change; i-- > 0;) {
    const LexCheckpoint& c = old_checkpoints[i];
    if (!c.lexer_state || c.byte_offset > change.start) continue;
    // A token before it read to the end of the input: the change may alter it.
    if (c.lexer_state->read_to_end_at != std::string_view::npos) continue;
    const std::size_t p = c.lexer_state->position;
    if (p > change.start) continue;
    if (angle_floor != std::string_view::npos && p > angle_floor) continue;
    const std::size_t g = first_token_at(old_tokens, p);
    if (p != 0) {
      if (g >= old_tokens.size() || old_tokens[g].end + kLookaheadSlack > change.start) continue;
      if (c.lexer_state->heredoc_bytes_scanned > kHeredocBudgetShare) continue;
    }
    chosen = i;
    first_old = g;
    break;
  }
  if (!chosen) return base::Err{IncrementalError{IncrementalErrorKind::NoCheckpoint, "No checkpoint found"}};

  const LexCheckpoint& from = old_checkpoints[*chosen];
  Relex out;
  out.checkpoint_index = *chosen;
  out.checkpoint_offset = from.byte_offset;
  out.first_old = first_old;
  out.heredoc_pending_at_start = !from.lexer_state->pending_heredocs.empty();

  lexer::PerlLexer lx(new_text, *from.lexer_state);
  std::size_t previous_end = from.lexer_state->position;
  const std::size_t first_after_change = first_token_at(old_tokens, change.old_end);
  const bool may_resync = old_heredoc_bytes <= kHeredocBudgetShare;
  LexerCheckpoint before = lx.checkpoint();
  const LexerCheckpoint* resync_state = nullptr;
  for (;;) {
    std::optional<Token> t = lx.next_token();
    if (!t || t->token_type == TokenType::Eof) break;
    if (t->end <= previous_end) {
      return base::Err{IncrementalError{IncrementalErrorKind::LexerStalled,
                                        "incremental lexer did not advance at byte " + std::to_string(t->start)}};
    }
    previous_end = t->end;
    if (is_keyword_checkpoint(*t)) out.checkpoints.push_back(make_checkpoint(t->start, std::move(before), true, new_lines));
    before = lx.checkpoint();
    // The token before the first re-lexed one is an old one, kept as it was.
    const Token* previous = !out.tokens.empty() ? &out.tokens.back()
                            : first_old > 0     ? &old_tokens[first_old - 1]
                                                : nullptr;
    const bool after = is_after_checkpoint(*t) || is_list_checkpoint(previous, *t);
    if (after) out.checkpoints.push_back(make_checkpoint(t->end, before, false, new_lines));
    out.tokens.push_back(std::move(*t));
    out.heredoc_pending_after.push_back(before.pending_heredocs.empty() ? 0 : 1);
    const Token& tok = out.tokens.back();

    if (!after || !may_resync || tok.start < change.new_end + kLookaheadSlack) continue;
    if (before.heredoc_bytes_scanned > kHeredocBudgetShare) continue;
    const auto old_start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tok.start) - map.delta);
    const std::size_t k = first_token_at(old_tokens, old_start, first_after_change);
    if (k >= old_tokens.size()) continue;
    const Token& old = old_tokens[k];
    if (old.start != old_start || old.token_type != tok.token_type ||
        static_cast<std::ptrdiff_t>(old.end) + map.delta != static_cast<std::ptrdiff_t>(tok.end)) {
      continue;
    }
    const LexCheckpoint* recorded = after_checkpoint_at(old_checkpoints, old.end);
    if (!recorded || !resumes_like(before, *recorded->lexer_state, map)) continue;
    out.resync_old = k;
    out.resync_line_start = before.line_start;
    resync_state = &*recorded->lexer_state;
    break;
  }
  out.heredoc_bytes_scanned =
      resync_state ? before.heredoc_bytes_scanned + (old_heredoc_bytes - std::min(old_heredoc_bytes, resync_state->heredoc_bytes_scanned))
                   : lx.heredoc_bytes_scanned_;
  return out;
}

RelexCounts commit_relex(TokenList& token_list, CheckpointList& checkpoint_list, Relex&& relex,
                         std::string_view old_text, std::string_view new_text, const TextChange& change,
                         const base::perl_line_index::LineIndex& new_lines,
                         std::optional<std::ptrdiff_t> removed_line_feeds) {
  const OffsetMap map{change.start, change.old_end, change.delta()};
  const std::ptrdiff_t delta = change.delta();
  // A buffer edited in place still holds the head's bytes where they were,
  // and the tail's where they moved: the tail's fix can wait for a reader.
  const bool in_place = old_text.data() == new_text.data();
  const std::size_t resume_from =
      relex.checkpoint_index < checkpoint_list.size() && checkpoint_list[relex.checkpoint_index].lexer_state
          ? checkpoint_list[relex.checkpoint_index].lexer_state->position
          : 0;
  RelexCounts counts;
  counts.start = relex.checkpoint_offset;
  counts.end = relex.checkpoint_offset;

  // Tokens: the kept head re-pointed, the re-lexed ones in place of those
  // they replace, the tail moved.
  const std::size_t first_old = std::min(relex.first_old, token_list.size());
  const std::size_t tail_from = relex.resync_old ? *relex.resync_old + 1 : token_list.size();
  const std::size_t resync_end = relex.resync_old ? token_list[*relex.resync_old].end : 0;
  if (!relex.tokens.empty()) counts.end = relex.tokens.back().end;
  const std::size_t relexed = relex.tokens.size();
  if (in_place) {
    token_list.defer_from(tail_from, TokenShift{old_text.data(), old_text.size(), delta});
    token_list.replace(first_old, tail_from, relex.tokens);
  } else {
    std::vector<Token>& tokens = token_list.settled_storage();
    for (std::size_t i = 0; i < first_old; ++i) repoint(tokens[i], old_text.data(), old_text.size(), new_text.data(), 0);
    splice_fixing(tokens, first_old, tail_from, relex.tokens, [&](Token& t) {
      repoint(t, old_text.data(), old_text.size(), new_text.data(), delta);
      t.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(t.start) + delta);
      t.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(t.end) + delta);
    });
  }
  const std::size_t token_count = token_list.size();
  if (token_count > first_old + relexed) counts.end = end_of(token_list, token_count - 1);
  counts.reused_tokens = token_count - (first_old + relexed);
  counts.token_count = token_count;

  // Checkpoints: those of the kept head, the re-lexed tokens' and the tail's.
  // The head ends at the first one made at or after the resumed position
  // (one after a token there belongs to the head).
  std::size_t head_end = first_checkpoint_at(checkpoint_list, resume_from);
  while (head_end < checkpoint_list.size() && offset_of(checkpoint_list, head_end) == resume_from &&
         !checkpoint_list.stored(head_end).before_token)
    ++head_end;
  std::size_t tail_start = checkpoint_list.size();
  if (relex.resync_old) {
    tail_start = first_checkpoint_at(checkpoint_list, resync_end, head_end);
    // The checkpoint after the matched token itself was made again.
    if (tail_start < checkpoint_list.size() && offset_of(checkpoint_list, tail_start) == resync_end &&
        !checkpoint_list.stored(tail_start).before_token)
      ++tail_start;
  }
  // Past the line the change ends on, a moved checkpoint keeps its column and
  // its line moves by the line feeds the change added or removed; only those
  // on that line are looked up again.
  const auto line_feeds = [](std::string_view text, std::size_t from, std::size_t to) {
    to = std::min(to, text.size());
    return from < to ? static_cast<std::ptrdiff_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                                              text.begin() + static_cast<std::ptrdiff_t>(to), '\n'))
                     : std::ptrdiff_t{0};
  };
  const std::ptrdiff_t line_delta =
      line_feeds(new_text, change.start, change.new_end) -
      (removed_line_feeds ? *removed_line_feeds : line_feeds(old_text, change.start, change.old_end));
  const std::size_t end_line = new_lines.line_of(change.new_end);
  const std::size_t next_line_start = end_line + 1 < new_lines.line_count() ? new_lines.line_starts()[end_line + 1]
                                                                            : std::string_view::npos;
  const std::size_t resync_line_start = relex.resync_line_start;
  const CheckpointShift past_line{change, line_delta, resync_line_start};
  const auto fix = [&](LexCheckpoint& c) {
    if (static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.byte_offset) + delta) >= next_line_start) {
      past_line(c);
      return;
    }
    c.byte_offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.byte_offset) + delta);
    const base::LineCol lc = new_lines.line_col(c.byte_offset);
    c.line = lc.line;
    c.column = lc.column;
    if (c.lexer_state) {
      const bool on_changed_line = c.lexer_state->line_start < change.old_end;
      if (on_changed_line) c.lexer_state->line_start = change.old_end;
      (void)map_state(*c.lexer_state, map);
      if (on_changed_line) c.lexer_state->line_start = resync_line_start;
    }
  };
  if (in_place) {
    // Those on the line the change ends on now, the rest when read.
    std::size_t deferred_from = tail_start;
    while (deferred_from < checkpoint_list.size() &&
           static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset_of(checkpoint_list, deferred_from)) + delta) <
               next_line_start)
      ++deferred_from;
    checkpoint_list.defer_from(deferred_from, past_line);
    for (std::size_t i = tail_start; i < deferred_from; ++i) fix(checkpoint_list.at(i));
    checkpoint_list.replace(head_end, tail_start, relex.checkpoints);
  } else {
    splice_fixing(checkpoint_list.settled_storage(), head_end, tail_start, relex.checkpoints, fix);
  }
  return counts;
}

void rebase_token_views(std::vector<Token>& tokens, const char* from, std::size_t size, const char* to) {
  if (from == to) return;
  for (Token& t : tokens) repoint(t, from, size, to, 0);
}

void rebase_token_views(TokenList& tokens, const char* from, std::size_t size, const char* to) {
  if (from == to) return;
  // The fixes still owed point into the buffer the text leaves.
  rebase_token_views(tokens.settled_storage(), from, size, to);
}

} // namespace vandrel::perl
