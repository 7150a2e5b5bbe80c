// Snapshots of the lexer's state (`LexerCheckpoint`) and lexers resumed from
// them: views into the input are stored as offsets, so a snapshot taken over
// one text can resume over an edited copy of it.
#include "lexer/perl_lexer.hpp"

#include <algorithm>

namespace vandrel::lexer {

namespace {

// Gives where `slice` begins as a byte offset; `slice` must view `input` itself, not a copy. In
// `print <<EOT;` the terminator `EOT` gives 8. A slice starting exactly at the end keeps its
// offset, while a null or outside pointer gives 0, the same as a slice at the start.
std::size_t offset_in(std::string_view input, std::string_view slice) {
  if (slice.data() == nullptr || slice.data() < input.data() || slice.data() > input.data() + input.size()) return 0;
  return static_cast<std::size_t>(slice.data() - input.data());
}

// The offset is clamped first, so `substr` cannot throw and the subtraction cannot wrap. With 10
// bytes of input, offset 8 and length 5 give the last 2 bytes; offset 12 gives an empty view.
std::string_view slice_of(std::string_view input, std::size_t offset, std::size_t len) {
  offset = std::min(offset, input.size());
  return input.substr(offset, std::min(len, input.size() - offset));
}

} // namespace

LexerCheckpoint PerlLexer::checkpoint() const {
  LexerCheckpoint cp;
  cp.position = position_;
  cp.mode = mode_;
  cp.pending_heredocs.reserve(pending_heredocs_.size());
  for (const HeredocSpec& h : pending_heredocs_) {
    cp.pending_heredocs.push_back(
        LexerCheckpoint::Heredoc{offset_in(input_, h.terminator), h.terminator.size(), h.body_start, h.indented});
  }
  // A separate flag is needed because offset 0 and length 0 are both possible for a real slice.
  if (pending_quote_op_) {
    cp.quote_op_pending = true;
    cp.quote_op_offset = offset_in(input_, *pending_quote_op_);
    cp.quote_op_len = pending_quote_op_->size();
  }
  cp.quote_op_start = quote_op_start_;
  cp.quote_delimiter = quote_delimiter_;
  cp.heredoc_bytes_scanned = heredoc_bytes_scanned_;
  cp.paren_depth = paren_depth_;
  cp.subscript_brace_depth = subscript_brace_depth_;
  cp.signature_paren_depth = signature_paren_depth_;
  cp.in_signature = in_signature_;
  cp.expect_signature = expect_signature_;
  cp.after_arrow = after_arrow_;
  cp.subscript_follows = subscript_follows_;
  cp.at_line_start = at_line_start_;
  cp.line_start = line_start_;
  cp.eof_emitted = eof_emitted_;
  cp.angle_input_close = angle_input_close_;
  cp.read_to_end_at = read_to_end_at_;
  return cp;
}

// Views are cut afresh from `input`, so the snapshot's original text need not still exist.
// `emit_heredoc_bodies` is not in the snapshot and starts out false.
PerlLexer::PerlLexer(std::string_view input, const LexerCheckpoint& cp, LexerConfig config)
    : PerlLexer(input, std::move(config)) {
  position_ = std::min(cp.position, input_.size());
  mode_ = cp.mode;
  for (const LexerCheckpoint::Heredoc& h : cp.pending_heredocs) {
    pending_heredocs_.push_back(
        HeredocSpec{slice_of(input_, h.terminator_start, h.terminator_len), h.body_start, h.indented});
  }
  if (cp.quote_op_pending) pending_quote_op_ = slice_of(input_, cp.quote_op_offset, cp.quote_op_len);
  quote_op_start_ = std::min(cp.quote_op_start, input_.size());
  quote_delimiter_ = cp.quote_delimiter;
  // Carrying the count over keeps a resumed lexer from starting with a fresh heredoc budget.
  heredoc_bytes_scanned_ = cp.heredoc_bytes_scanned;
  paren_depth_ = cp.paren_depth;
  subscript_brace_depth_ = cp.subscript_brace_depth;
  signature_paren_depth_ = cp.signature_paren_depth;
  in_signature_ = cp.in_signature;
  expect_signature_ = cp.expect_signature;
  after_arrow_ = cp.after_arrow;
  subscript_follows_ = cp.subscript_follows;
  at_line_start_ = cp.at_line_start;
  line_start_ = std::min(cp.line_start, input_.size());
  eof_emitted_ = cp.eof_emitted;
  // Copied unclamped, since a minimum with the input size would turn npos, meaning none, into a
  // real offset.
  angle_input_close_ = cp.angle_input_close;
  read_to_end_at_ = cp.read_to_end_at;
}

} // namespace vandrel::lexer
