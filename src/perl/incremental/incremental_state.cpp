// `IncrementalState`: building, full reparse, the single-edit path and the
// batch dispatch (see incremental_state.hpp).
#include "perl/incremental/incremental_state.hpp"

#include "lexer/data_section.hpp"

#include <algorithm>
#include <utility>

namespace vandrel::perl {

namespace {

namespace kinds = parser::kinds;

// Bounds of the incremental path.
constexpr std::size_t kMaxSingleEditBytes = 1024;
constexpr std::size_t kMaxSingleEditLineFeeds = 10;
// Bytes an edit's update may have parsed and still be redone on the previous
// tree rather than the tree copied (a small document's window, or a sixteenth
// of a large one: a copy costs about that much).
constexpr std::size_t kMaxCatchUpParseBytes = 16 * 1024;

std::size_t edit_size(const Edit& e) {
  const std::size_t removed = e.old_end_byte > e.start_byte ? e.old_end_byte - e.start_byte : 0;
  return std::max(removed, e.new_text.size());
}

// `walk_ast_for_checkpoints` from an empty scope, keeping the declared
// variables as pointers into the tree until a checkpoint takes a snapshot:
// a long run of declarations after the last block costs no strings.
class CheckpointWalk {
public:
  explicit CheckpointWalk(std::vector<ParseCheckpoint>& out) : out_(out) {}

  void walk(const parser::Node& node, std::uint64_t node_id) {
    auto walk_statements = [&](const std::vector<parser::Node>& statements) {
      for (std::size_t i = 0; i < statements.size(); ++i) {
        // Wrapping arithmetic on purpose: ids of deep nests may overflow.
        walk(statements[i], node_id * 101u + static_cast<std::uint64_t>(i));
      }
    };
    auto add_variable = [&](const parser::Node& v) {
      if (const auto* var = v.kind.get_if<kinds::Variable>()) variables_.push_back(var);
    };
    if (const auto* program = node.kind.get_if<kinds::Program>()) {
      walk_statements(program->statements);
    } else if (const auto* block = node.kind.get_if<kinds::Block>()) {
      checkpoint(node, node_id);
      walk_statements(block->statements);
    } else if (node.kind.is<kinds::Subroutine>()) {
      checkpoint(node, node_id);
    } else if (const auto* package = node.kind.get_if<kinds::Package>()) {
      scope_.package = package->name;
      checkpoint(node, node_id);
    } else if (const auto* decl = node.kind.get_if<kinds::VariableDeclaration>()) {
      if (decl->variable) add_variable(*decl->variable);
    } else if (const auto* list = node.kind.get_if<kinds::VariableListDeclaration>()) {
      for (const parser::Node& v : list->variables) add_variable(v);
    }
  }

private:
  void checkpoint(const parser::Node& node, std::uint64_t node_id) {
    // The running scope's names, made once each, in declaration order.
    for (std::size_t i = scope_.variables.size(); i < variables_.size(); ++i) {
      scope_.variables.push_back(variables_[i]->sigil + variables_[i]->name);
    }
    out_.push_back(ParseCheckpoint{scope_, node.location.start, node_id});
  }

  std::vector<ParseCheckpoint>& out_;
  ScopeSnapshot scope_;
  std::vector<const kinds::Variable*> variables_;
};

void set_parse(IncrementalState& state, ParsedText parsed) {
  state.tree = parsed.fatal ? fatal_error_root(*parsed.fatal, state.source.size()) : std::move(parsed.tree);
  state.errors = std::move(parsed.errors);
  state.read_to_end_at = parsed.read_to_end_at;
}

// How many top-level statements `tree` has.
std::size_t statement_count(const parser::Node& tree) {
  const auto* program = tree.kind.get_if<kinds::Program>();
  return program ? program->statements.size() : 0;
}

ReparseResult whole_text_result(const IncrementalState& state) {
  ReparseResult r;
  r.reuse.statements = statement_count(state.tree);
  r.changed_ranges.push_back(base::ByteSpan{0, state.source.size()});
  r.reparsed_bytes = state.source.size();
  r.reused_tokens = 0;
  r.token_count = state.tokens.size();
  r.tree_path = TreeUpdatePath::FullParse;
  r.parsed_bytes = state.source.size();
  return r;
}

// Room past a new text's end for the edits after it: `finish_edit` edits
// the previous buffer in place while it has room (see there).
constexpr std::size_t kSourceRoom = 4096;

// Texts from this size on are edited in the spare buffer (see
// `IncrementalState::spare_text`); a smaller one's copy costs little.
constexpr std::size_t kSpareMinBytes = 16 * 1024;

void drop_spare(IncrementalState& state) {
  state.spare_text = std::string();
  state.spare_of = nullptr;
}

// `apply_edit` on `state.source`, with `kSourceRoom` spare bytes in the new
// text's buffer: the spare buffer edited in place when it holds the text,
// else a copy. The spare is gone either way: `source` is replaced next.
IncrementalResult<std::string> edited_with_room(IncrementalState& state, const Edit& edit) {
  const std::string_view text = state.source;
  if (auto fits = check_edit_fits(text, edit.start_byte, edit.old_end_byte); !fits) {
    return base::Err{std::move(fits.error())};
  }
  const std::size_t size = text.size() - (edit.old_end_byte - edit.start_byte) + edit.new_text.size();
  std::string out;
  if (state.spare_of == text.data() && state.spare_text.size() == text.size() && text.size() >= kSpareMinBytes) {
    out = std::move(state.spare_text);
    drop_spare(state);
    if (out.capacity() < size) out.reserve(size + kSourceRoom);
    out.replace(edit.start_byte, edit.old_end_byte - edit.start_byte, edit.new_text);
    return out;
  }
  drop_spare(state);
  out.reserve(size + kSourceRoom);
  out.append(text.substr(0, edit.start_byte));
  out.append(edit.new_text);
  out.append(text.substr(edit.old_end_byte));
  return out;
}

bool is_misfit(const IncrementalError& e) {
  return e.kind == IncrementalErrorKind::EditOutOfRange || e.kind == IncrementalErrorKind::NotOnCharBoundary;
}

} // namespace

struct DeferredEdit {
  std::string old_source; // the text `tokens` still view
  Relex relex;            // its tokens view the state's `source`
  TextChange change;
  std::string new_text;   // the edit's bytes, for the rope
  // How the tree was updated, and from what, so that an equal copy of the
  // previous tree can be updated the same way (`catch_up_tree`).
  TreeUpdatePath tree_path = TreeUpdatePath::FullParse;
  std::size_t parsed_bytes = 0;
  std::size_t read_to_end_before = std::string_view::npos;
  // The top-level statements the edit kept (see `catch_up_tree`).
  StatementReuse reuse;
};

namespace {

// The counts `commit_relex` will report, from the token list before it.
RelexCounts pending_relex_counts(const TokenList& tokens, const Relex& relex, const TextChange& change) {
  const std::size_t first_old = std::min(relex.first_old, tokens.size());
  const std::size_t tail_from = relex.resync_old ? *relex.resync_old + 1 : tokens.size();
  const std::size_t tail = tokens.size() - std::min(tail_from, tokens.size());
  RelexCounts counts;
  counts.start = relex.checkpoint_offset;
  counts.end = relex.checkpoint_offset;
  if (!relex.tokens.empty()) counts.end = relex.tokens.back().end;
  if (tail > 0) {
    const std::size_t last = tokens.size() - 1;
    counts.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tokens.stored(last).end) + tokens.owed(last) +
                                          change.delta());
  }
  counts.reused_tokens = tail;
  counts.token_count = first_old + relex.tokens.size() + tail;
  return counts;
}

} // namespace

IncrementalState::IncrementalState(std::string text) : IncrementalState(std::move(text), std::nullopt) {}

IncrementalState::IncrementalState(std::string text, ParsedText parsed)
    : IncrementalState(std::move(text), std::optional<ParsedText>(std::move(parsed))) {}

IncrementalState::IncrementalState(std::string text, std::optional<ParsedText> parsed)
    : line_index(text), source(std::move(text)), rope(std::make_shared<const base::Rope>(source)) {
  set_parse(*this, parsed ? std::move(*parsed) : parse_text(source));
  LexedText lexed = lex_with_checkpoints(source, line_index);
  tokens = std::move(lexed.tokens);
  lex_checkpoints = std::move(lexed.checkpoints);
  heredoc_bytes_scanned = lexed.heredoc_bytes_scanned;
}

IncrementalState::IncrementalState(IncrementalState&& other) noexcept
    : tree(std::move(other.tree)),
      errors(std::move(other.errors)),
      line_index(std::move(other.line_index)),
      lex_checkpoints(std::move(other.lex_checkpoints)),
      tokens(std::move(other.tokens)),
      rope(std::move(other.rope)),
      heredoc_bytes_scanned(other.heredoc_bytes_scanned),
      read_to_end_at(other.read_to_end_at),
      deferred(std::move(other.deferred)),
      detached_tail(std::move(other.detached_tail)),
      detached_shift(other.detached_shift) {
  const char* from = other.source.data();
  const std::size_t size = other.source.size();
  source = std::move(other.source);
  rebase_token_views(tokens, from, size, source.data());
  if (deferred) rebase_token_views(deferred->relex.tokens, from, size, source.data());
}

IncrementalState::~IncrementalState() = default;

std::vector<ParseCheckpoint> IncrementalState::parse_checkpoints() const {
  std::vector<ParseCheckpoint> out;
  CheckpointWalk(out).walk(tree, 0);
  return out;
}

IncrementalState& IncrementalState::operator=(IncrementalState&& other) noexcept {
  if (this == &other) return *this;
  tree = std::move(other.tree);
  errors = std::move(other.errors);
  line_index = std::move(other.line_index);
  lex_checkpoints = std::move(other.lex_checkpoints);
  tokens = std::move(other.tokens);
  rope = std::move(other.rope);
  heredoc_bytes_scanned = other.heredoc_bytes_scanned;
  read_to_end_at = other.read_to_end_at;
  deferred = std::move(other.deferred);
  detached_tail = std::move(other.detached_tail);
  detached_shift = other.detached_shift;
  spare_text = std::string(); // kept only for the buffer it was made beside
  spare_of = nullptr;
  const char* from = other.source.data();
  const std::size_t size = other.source.size();
  source = std::move(other.source);
  rebase_token_views(tokens, from, size, source.data());
  if (deferred) rebase_token_views(deferred->relex.tokens, from, size, source.data());
  return *this;
}

ReparseResult full_reparse(IncrementalState& state) {
  state.deferred.reset(); // everything is rebuilt from `source`
  state.detached_tail.clear();
  drop_spare(state);
  state.line_index = base::perl_line_index::LineIndex(state.source);
  state.rope = std::make_shared<const base::Rope>(state.source);
  set_parse(state, parse_text(state.source));
  LexedText lexed = lex_with_checkpoints(state.source, state.line_index);
  state.tokens = std::move(lexed.tokens);
  state.lex_checkpoints = std::move(lexed.checkpoints);
  state.heredoc_bytes_scanned = lexed.heredoc_bytes_scanned;
  return whole_text_result(state);
}

void finish_edit(IncrementalState& state) {
  if (!state.deferred) return;
  const std::unique_ptr<DeferredEdit> d = std::move(state.deferred);
  const std::size_t heredoc_bytes = d->relex.heredoc_bytes_scanned;
  const TextChange& change = d->change;
  std::string& old = d->old_source;
  if (old.capacity() >= state.source.size()) {
    // The tokens view the previous text's buffer: edited in place, it holds
    // the new text with the head's bytes where they were, so only the
    // re-lexed tokens and the tail are re-pointed, and it becomes `source`.
    const auto removed = static_cast<std::ptrdiff_t>(std::count(
        old.begin() + static_cast<std::ptrdiff_t>(change.start), old.begin() + static_cast<std::ptrdiff_t>(change.old_end), '\n'));
    const std::string_view before(old.data(), old.size());
    old.replace(change.start, change.old_end - change.start, state.source, change.start, change.new_end - change.start);
    rebase_token_views(d->relex.tokens, state.source.data(), state.source.size(), old.data());
    (void)commit_relex(state.tokens, state.lex_checkpoints, std::move(d->relex), before, old, change, state.line_index,
                       removed);
    const char* edited = old.data();
    state.source.swap(old);
    // A short text lives inside the string itself, and a swap copies it.
    rebase_token_views(state.tokens, edited, state.source.size(), state.source.data());
    // The other buffer holds the same text now: the next edit is made in
    // it. A small one goes with `d`.
    if (state.source.size() >= kSpareMinBytes) {
      state.spare_text = std::move(old);
      state.spare_of = state.source.data();
    }
  } else {
    (void)commit_relex(state.tokens, state.lex_checkpoints, std::move(d->relex), old, state.source, change,
                       state.line_index);
    drop_spare(state);
  }
  state.heredoc_bytes_scanned = heredoc_bytes;
  auto rope = std::make_shared<base::Rope>(*state.rope);
  rope->replace(d->change.start, d->change.old_end, d->new_text);
  state.rope = std::move(rope);
}

bool can_catch_up(const IncrementalState& state) {
  const DeferredEdit* d = state.deferred.get();
  // A full parse, or a window as large as a copy costs, is not done twice.
  return d && d->tree_path != TreeUpdatePath::FullParse &&
         d->parsed_bytes <= std::max(kMaxCatchUpParseBytes, state.source.size() / 16);
}

namespace {

// Whether the code of `text` is `code`: a data section after it is looked
// for only when `text` is longer, so that the common text pays one compare.
bool starts_the_same(std::string_view text, std::string_view code) {
  if (!text.starts_with(code)) return false;
  return text.size() == code.size() || lexer::code_slice(text).size() == code.size();
}

// `catch_up_tree` from the statements the edit kept: the previous tree's
// first `head` stay, its last `tail` move by the edit's shift, and the new
// statements between are copied from `current`. No parse and no comparison
// of neighbours; only what lies between the kept runs is copied, so it is
// taken when that is small. False, with `previous` untouched, when the
// report does not fit the two trees or the copy would be large.
bool catch_up_from_reuse(const DeferredEdit& d, std::size_t text_size, parser::Node& previous,
                         const parser::Node& current, std::vector<parser::Node>* detached) {
  const StatementReuse& r = d.reuse;
  auto* old_program = previous.kind.get_if<kinds::Program>();
  const auto* new_program = current.kind.get_if<kinds::Program>();
  if (!old_program || !new_program || d.tree_path == TreeUpdatePath::FullParse) return false;
  std::vector<parser::Node>& stmts = old_program->statements;
  const std::vector<parser::Node>& fresh = new_program->statements;
  if (stmts.size() != r.old_statements || fresh.size() != r.statements || r.head + r.tail > stmts.size() ||
      r.head + r.tail > fresh.size())
    return false;
  const std::size_t old_mid = stmts.size() - r.head - r.tail;
  const std::size_t new_mid = fresh.size() - r.head - r.tail;
  if (new_mid > 0) {
    const std::size_t bytes = fresh[r.head + new_mid - 1].location.end - fresh[r.head].location.start;
    if (bytes > std::max(kMaxCatchUpParseBytes, text_size / 16)) return false;
  }
  if (detached) {
    // The tail waits for the next edit's move; the new statements between
    // are copied after the head.
    detached->assign(std::make_move_iterator(stmts.end() - static_cast<std::ptrdiff_t>(r.tail)),
                     std::make_move_iterator(stmts.end()));
    stmts.resize(r.head);
    stmts.insert(stmts.end(), fresh.begin() + static_cast<std::ptrdiff_t>(r.head),
                 fresh.begin() + static_cast<std::ptrdiff_t>(r.head + new_mid));
    previous.location = current.location;
    return true;
  }
  // A plain shift of every offset: it has no hole, so it cannot fail.
  const parser::OffsetMove shift{.split = 0, .delta = r.byte_shift};
  for (std::size_t i = stmts.size() - r.tail; i < stmts.size(); ++i) (void)stmts[i].move_offsets(shift);
  const auto first = stmts.begin() + static_cast<std::ptrdiff_t>(r.head);
  const std::size_t common = std::min(old_mid, new_mid);
  for (std::size_t j = 0; j < common; ++j) stmts[r.head + j] = fresh[r.head + j];
  if (new_mid < old_mid) {
    stmts.erase(first + static_cast<std::ptrdiff_t>(common), first + static_cast<std::ptrdiff_t>(old_mid));
  } else if (new_mid > old_mid) {
    stmts.insert(first + static_cast<std::ptrdiff_t>(common), fresh.begin() + static_cast<std::ptrdiff_t>(r.head + common),
                 fresh.begin() + static_cast<std::ptrdiff_t>(r.head + new_mid));
  }
  previous.location = current.location;
  return true;
}

} // namespace

bool catch_up_tree(IncrementalState& state, std::string_view previous_text, parser::Node& previous,
                   const parser::Node& current, std::vector<parser::ParseError> previous_errors,
                   TailMove tail_move) {
  settle_tree(state);
  if (!can_catch_up(state)) return false;
  const DeferredEdit* d = state.deferred.get();
  if (!starts_the_same(previous_text, d->old_source)) return false;
  std::vector<parser::Node> detached;
  if (catch_up_from_reuse(*d, state.source.size(), previous, current,
                          tail_move == TailMove::Fused ? &detached : nullptr)) {
    state.tree = std::move(previous);
    state.detached_tail = std::move(detached);
    state.detached_shift = d->reuse.byte_shift;
    return true;
  }
  return catch_up_tree(state, previous_text, previous, std::move(previous_errors));
}

void settle_tree(IncrementalState& state) {
  if (state.detached_tail.empty()) return;
  std::vector<parser::Node> tail = std::move(state.detached_tail);
  state.detached_tail.clear();
  auto* program = state.tree.kind.get_if<kinds::Program>();
  if (!program) return; // not the tree they were taken from: nothing to put them back into
  const parser::OffsetMove shift{.split = 0, .delta = state.detached_shift};
  for (parser::Node& statement : tail) (void)statement.move_offsets(shift);
  program->statements.insert(program->statements.end(), std::make_move_iterator(tail.begin()),
                             std::make_move_iterator(tail.end()));
}

bool catch_up_tree(IncrementalState& state, std::string_view previous_text, parser::Node& previous,
                   std::vector<parser::ParseError> previous_errors) {
  settle_tree(state);
  if (!can_catch_up(state)) return false;
  const DeferredEdit* d = state.deferred.get();
  if (!starts_the_same(previous_text, d->old_source)) return false;
  // Until `finish_edit` the tokens and checkpoints are still the previous
  // text's: the inputs the edit's own update had.
  TreeUpdateInput input;
  input.old_text = d->old_source;
  input.new_text = state.source;
  input.change = d->change;
  input.old_tokens = &state.tokens;
  input.old_checkpoints = &state.lex_checkpoints;
  input.relex = &d->relex;
  input.read_to_end_at = d->read_to_end_before;
  // Where the way the edit took fails here, a full parse would cost more
  // than the copy this saves.
  input.full_parse_fallback = false;
  const TreeUpdate update = update_parse(previous, previous_errors, input);
  if (update.path != d->tree_path || update.read_to_end_at != state.read_to_end_at ||
      previous_errors != state.errors)
    return false;
  state.tree = std::move(previous);
  return true;
}

IncrementalStatus apply_text_edit_to_state(IncrementalState& state, const Edit& edit) {
  settle_tree(state);
  finish_edit(state);
  if (auto fits = check_edit_fits(state.source, edit.start_byte, edit.old_end_byte); !fits) {
    return base::Err{std::move(fits.error())};
  }
  auto rope = std::make_shared<base::Rope>(*state.rope);
  rope->replace(edit.start_byte, edit.old_end_byte, edit.new_text);
  state.rope = std::move(rope);
  drop_spare(state); // edited in place: the spare would look like a copy of it
  state.source.replace(edit.start_byte, edit.old_end_byte - edit.start_byte, edit.new_text);
  state.line_index = state.line_index.edited(state.source, edit.start_byte, edit.old_end_byte,
                                             edit.start_byte + edit.new_text.size());
  return std::monostate{};
}

namespace {

// Detached statements an edit's update may read (those within this many
// statements and bytes after its change) are put back before it; the rest
// are moved after it, once.
constexpr std::size_t kNearStatements = 16;
constexpr std::size_t kNearBytes = 8 * 1024;

// Puts back the detached statements near `change`, moved by what they owe,
// and hands the rest to `far`; `owed` is their shift.
void take_far_tail(IncrementalState& state, const TextChange& change, std::vector<parser::Node>& far,
                   std::ptrdiff_t& owed) {
  if (state.detached_tail.empty()) return;
  auto* program = state.tree.kind.get_if<kinds::Program>();
  if (!program) {
    state.detached_tail.clear();
    return;
  }
  owed = state.detached_shift;
  far = std::move(state.detached_tail);
  state.detached_tail.clear();
  const parser::OffsetMove shift{.split = 0, .delta = owed};
  std::size_t near = 0, after_change = 0;
  for (; near < far.size(); ++near) {
    const auto start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(far[near].location.start) + owed);
    if (start >= change.old_end) {
      if (after_change >= kNearStatements && start >= change.old_end + kNearBytes) break;
      ++after_change;
    }
    (void)far[near].move_offsets(shift);
  }
  program->statements.insert(program->statements.end(), std::make_move_iterator(far.begin()),
                             std::make_move_iterator(far.begin() + static_cast<std::ptrdiff_t>(near)));
  far.erase(far.begin(), far.begin() + static_cast<std::ptrdiff_t>(near));
}

// Puts `far` back after an update of the tree without them: moved by both
// shifts when the update kept statements after the change up to the end of
// the shortened tree (it then read none of `far`, and moved everything after
// the change alike); dropped after a whole parse, which holds them; else
// the update may have gone by the shortened tree's end, and a fresh parse
// of `new_text` replaces it.
void rejoin_far_tail(IncrementalState& state, TreeUpdate& update, std::vector<parser::Node>& far, std::ptrdiff_t owed,
                     const TextChange& change, std::string_view new_text) {
  auto* program = state.tree.kind.get_if<kinds::Program>();
  if (update.fatal || update.path == TreeUpdatePath::FullParse || !program) return;
  if (update.reuse.tail == 0) {
    ParsedText parsed = parse_text(new_text);
    update.path = TreeUpdatePath::FullParse;
    update.reparsed_bytes = new_text.size();
    update.reuse = StatementReuse{.old_statements = update.reuse.old_statements + far.size(),
                                  .byte_shift = change.delta()};
    update.read_to_end_at = std::string_view::npos;
    if (parsed.fatal) {
      update.fatal = std::move(parsed.fatal);
      update.fatal_errors = std::move(parsed.errors);
      return;
    }
    state.tree = std::move(parsed.tree);
    state.errors = std::move(parsed.errors);
    update.read_to_end_at = parsed.read_to_end_at;
    update.reuse.statements = statement_count(state.tree);
    return;
  }
  const parser::OffsetMove shift{.split = 0, .delta = owed + change.delta()};
  for (parser::Node& statement : far) (void)statement.move_offsets(shift);
  program->statements.insert(program->statements.end(), std::make_move_iterator(far.begin()),
                             std::make_move_iterator(far.end()));
  update.reuse.old_statements += far.size();
  update.reuse.statements += far.size();
  update.reuse.tail += far.size();
}

} // namespace

IncrementalResult<SingleEditResult> apply_single_edit(IncrementalState& state, const Edit& edit,
                                                      Bookkeeping bookkeeping) {
  finish_edit(state);
  auto edited = edited_with_room(state, edit);
  if (!edited) {
    settle_tree(state);
    return base::Err{std::move(edited.error())};
  }
  std::string text = std::move(edited.value());
  const TextChange change{edit.start_byte, edit.old_end_byte, edit.start_byte + edit.new_text.size()};
  base::perl_line_index::LineIndex lines = state.line_index.edited(text, change.start, change.old_end, change.new_end);

  auto relex = relex_after_change(state.tokens, state.lex_checkpoints, state.heredoc_bytes_scanned, text, change, lines);
  if (!relex) {
    IncrementalError error = std::move(relex.error());
    state.source = std::move(text);
    (void)full_reparse(state);
    return base::Err{std::move(error)};
  }

  TreeUpdateInput input;
  input.old_text = state.source;
  input.new_text = text;
  input.change = change;
  input.old_tokens = &state.tokens;
  input.old_checkpoints = &state.lex_checkpoints;
  input.relex = &relex.value();
  input.read_to_end_at = state.read_to_end_at;
  const std::size_t read_to_end_before = state.read_to_end_at;
  // Statements a catch-up left detached: those the update may read go back
  // first, the rest after it, moved once by both shifts.
  std::vector<parser::Node> far;
  std::ptrdiff_t owed = 0;
  take_far_tail(state, change, far, owed);
  TreeUpdate update = update_parse(state.tree, state.errors, input);
  if (!far.empty()) rejoin_far_tail(state, update, far, owed, change, text);
  state.read_to_end_at = update.read_to_end_at;
  if (update.fatal) {
    state.tree = fatal_error_root(*update.fatal, text.size());
    state.errors = std::move(update.fatal_errors);
    update.reuse.head = update.reuse.tail = update.reuse.statements = 0;
  }
  // Every line break a change adds or removes lies within it.
  update.reuse.line_shift =
      static_cast<std::ptrdiff_t>(lines.line_count()) - static_cast<std::ptrdiff_t>(state.line_index.line_count());

  {
    const RelexCounts counts = pending_relex_counts(state.tokens, relex.value(), change);
    auto d = std::make_unique<DeferredEdit>();
    // The tokens keep viewing the old text, the re-lexed ones the new:
    // re-pointed only where a move put the bytes elsewhere (short texts).
    const char* old_at = state.source.data();
    const std::size_t old_size = state.source.size();
    d->old_source = std::move(state.source);
    rebase_token_views(state.tokens, old_at, old_size, d->old_source.data());
    const char* new_at = text.data();
    const std::size_t new_size = text.size();
    state.source = std::move(text);
    d->relex = std::move(relex.value());
    rebase_token_views(d->relex.tokens, new_at, new_size, state.source.data());
    d->change = change;
    d->new_text = edit.new_text;
    d->tree_path = update.fatal ? TreeUpdatePath::FullParse : update.path;
    d->parsed_bytes = update.reparsed_bytes;
    d->read_to_end_before = read_to_end_before;
    d->reuse = update.reuse;
    state.line_index = std::move(lines);
    state.deferred = std::move(d);
    // Done at once, the same way: the previous text's buffer is edited in
    // place, so the tail's fix waits for a reader.
    if (bookkeeping == Bookkeeping::Now) finish_edit(state);
    return SingleEditResult{counts.start, counts.end, counts.reused_tokens, counts.token_count, update.path,
                            update.reparsed_bytes, update.reuse};
  }
}

IncrementalResult<ReparseResult> apply_edits(IncrementalState& state, std::span<const Edit> edits,
                                             Bookkeeping bookkeeping) {
  finish_edit(state);
  if (edits.empty()) return full_reparse(state);
  if (edits.size() == 1) {
    const Edit& e = edits.front();
    const auto line_feeds = static_cast<std::size_t>(std::count(e.new_text.begin(), e.new_text.end(), '\n'));
    if (edit_size(e) <= kMaxSingleEditBytes && line_feeds <= kMaxSingleEditLineFeeds) {
      auto single = apply_single_edit(state, e, bookkeeping);
      if (!single) {
        if (is_misfit(single.error())) return base::Err{std::move(single.error())};
        return whole_text_result(state); // rebuilt by the single-edit path
      }
      ReparseResult r;
      r.changed_ranges.push_back(base::ByteSpan{single.value().start, single.value().end});
      r.reparsed_bytes = single.value().end - std::min(single.value().end, single.value().start);
      r.reused_tokens = single.value().reused_tokens;
      r.token_count = single.value().token_count;
      r.tree_path = single.value().tree_path;
      r.parsed_bytes = single.value().parsed_bytes;
      r.reuse = single.value().reuse;
      return r;
    }
  }
  // Several edits, or a large one: every edit goes into the text, in order,
  // before one full reparse; none is dropped.
  settle_tree(state);
  auto batch = apply_batch(state.source, edits);
  if (!batch) return base::Err{std::move(batch.error())};
  state.source = std::move(batch.value().text);
  return full_reparse(state);
}

void walk_ast_for_checkpoints(const parser::Node& node, std::vector<ParseCheckpoint>& checkpoints,
                              ScopeSnapshot& scope, std::uint64_t node_id) {
  auto walk_statements = [&](const std::vector<parser::Node>& statements) {
    for (std::size_t i = 0; i < statements.size(); ++i) {
      // Wrapping arithmetic on purpose: ids of deep nests may overflow.
      walk_ast_for_checkpoints(statements[i], checkpoints, scope,
                               node_id * 101u + static_cast<std::uint64_t>(i));
    }
  };
  auto add_variable = [&](const parser::Node& v) {
    if (const auto* var = v.kind.get_if<kinds::Variable>()) scope.variables.push_back(var->sigil + var->name);
  };
  if (const auto* program = node.kind.get_if<kinds::Program>()) {
    walk_statements(program->statements);
  } else if (const auto* block = node.kind.get_if<kinds::Block>()) {
    checkpoints.push_back(ParseCheckpoint{scope, node.location.start, node_id});
    walk_statements(block->statements);
  } else if (node.kind.is<kinds::Subroutine>()) {
    checkpoints.push_back(ParseCheckpoint{scope, node.location.start, node_id});
  } else if (const auto* package = node.kind.get_if<kinds::Package>()) {
    scope.package = package->name;
    checkpoints.push_back(ParseCheckpoint{scope, node.location.start, node_id});
  } else if (const auto* decl = node.kind.get_if<kinds::VariableDeclaration>()) {
    if (decl->variable) add_variable(*decl->variable);
  } else if (const auto* list = node.kind.get_if<kinds::VariableListDeclaration>()) {
    for (const parser::Node& v : list->variables) add_variable(v);
  }
}

} // namespace vandrel::perl
