// Parser construction, the entry point with the file-level statement loop,
// and statement-level recovery (error nodes, resynchronisation, cancellation).
// Statement loops of blocks reuse the recovery operations here.
#include "parser/grammar/parser.hpp"
#include "parser/stream/token_classes.hpp"
#include "parser/support/text_utils.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace vandrel::parser {

namespace {

using lexer::TokenKind;


bool is_opener(TokenKind kind) {
  return kind == TokenKind::LeftBrace || kind == TokenKind::LeftParen || kind == TokenKind::LeftBracket;
}

bool is_closer(TokenKind kind) {
  return kind == TokenKind::RightBrace || kind == TokenKind::RightParen || kind == TokenKind::RightBracket;
}

} // namespace

Parser::Parser(std::string_view source) : tokens_(source), source_(source) {}

Parser::Parser(std::string_view source, std::shared_ptr<std::atomic<bool>> cancellation_flag)
    : Parser(source) {
  cancellation_flag_ = std::move(cancellation_flag);
}

ParseResult<Node> Parser::parse() {
  if (cancellation_requested()) return base::Err{ParseError::cancelled(tokens_.last_taken_end_)};

  const std::size_t start = current_position();
  NodeListBuilder statements = new_list();

  // Iterative: nesting comes only from the statements themselves, each of
  // which runs one level deeper under the guard.
  while (!tokens_.is_eof()) {
    if (auto polled = poll_cancellation(); !polled) return base::Err{std::move(polled.error())};

    if (peek_kind() == TokenKind::UnknownRest) {
      // The lexer gave up on the rest of the file: one node covers it.
      auto rest = tokens_.next();
      if (!rest) return base::Err{std::move(rest.error())};
      last_end_ = rest.value().end;
      statements.emplace_back(base::ByteSpan{rest.value().start, rest.value().end}, kinds::UnknownRest{});
      break;
    }

    const std::ptrdiff_t brace_base = tokens_.brace_balance_;
    auto statement = with_recursion_guard([&] { return parse_statement_inner(); });
    if (statement) {
      statements.push_back(std::move(statement.value()));
      continue;
    }
    ParseError error = std::move(statement.error());
    if (error.is_fatal()) return base::Err{std::move(error)};

    ParseError cause = error;
    record_error(std::move(error));
    const std::size_t position = current_position();
    statements.push_back(recover_from_error(std::move(cause), "statement", next_kind_display_name(), position));
    if (!synchronize(brace_base)) break;
  }

  // A source of comments and blank lines consumes nothing: its first token
  // (the end of input) starts after `last_end()`. Keep the span well-formed.
  const std::size_t program_start = std::min(start, last_end());
  std::vector<Node> nodes = statements.take();
  // A recovery node at the end of input may start after the last token.
  const std::size_t program_end = nodes.empty() ? last_end() : std::max(last_end(), nodes.back().location.end);
  Node program(base::ByteSpan{program_start, program_end}, kinds::Program{std::move(nodes)});
  // Declarations left waiting (a statement kind that skips the finishing
  // steps) still get their bodies.
  if (!pending_heredocs_.empty()) drain_pending_heredocs(program);
  return program;
}

Node Parser::recover_from_error(ParseError cause, std::string_view expected, std::string_view found,
                                std::size_t position) {
  record_error(ParseError::unexpected(expected, found, position));
  // A block's "}" that the failed statement took is given back first, so
  // that the node stays before it, inside the block.
  restore_enclosing_brace();
  std::optional<FoundToken> found_token;
  const auto next = tokens_.peek();
  if (next) found_token = FoundToken::from(*next.value());
  // At the end of input the next "token" starts after any trailing blanks,
  // past the end of the enclosing block or list, which ends at its last
  // consumed token: the node stays at that end, the error keeps its position.
  const bool at_end = !next || next.value()->kind == TokenKind::Eof;
  const std::size_t node_start = std::min(position, at_end ? last_end() : current_position());
  const std::size_t end = at_end ? node_start : std::max(node_start, current_position());
  return Node(base::ByteSpan{node_start, end},
              kinds::Error{.expected = {}, .found = std::move(found_token), .cause = std::move(cause)});
}

bool Parser::synchronize(std::optional<std::ptrdiff_t> statement_brace_base) {
  // The failed statement's heredocs: their bodies still lie on the following
  // lines. Reading them now (nothing to attach them to) keeps the next
  // statement from taking them as its own bodies or reporting them.
  if (!pending_heredocs_.empty()) {
    Node scratch;
    drain_pending_heredocs(scratch);
  }

  restore_enclosing_brace();

  // Skips to the next statement boundary. There is no cap on the number of
  // tokens: stopping early would silently drop the rest of the file. Openers
  // skipped here are counted so that their closers are skipped with them.
  std::size_t nesting = 0;
  // Braces the failed statement opened and left open (`$h{a b}` failed at
  // `b`): a "}" after the failure on its line closes one of them, not the
  // enclosing block, which would otherwise end early and leave its `else`
  // and its own "}" to fail in turn. A "}" the statement failed on, or one
  // on a later line (`@{` left open on a sub's last line), stays the block's.
  std::size_t statement_braces =
      statement_brace_base && tokens_.brace_balance_ > *statement_brace_base
          ? static_cast<std::size_t>(tokens_.brace_balance_ - *statement_brace_base)
          : 0;
  const std::size_t failed_at = errors_.empty() ? 0 : errors_.back().location();
  const auto closes_statement_brace = [&](std::size_t brace) {
    return statement_braces > 0 && brace > failed_at && brace <= source_.size() &&
           source_.substr(failed_at, brace - failed_at).find('\n') == std::string_view::npos;
  };
  bool first = true;
  for (;;) {
    auto next = tokens_.peek();
    if (!next) {
      // The stream has nothing more to give; a further statement would fail
      // the same way at once.
      sync_stop_.reset();
      return false;
    }
    const TokenKind kind = next.value()->kind;
    const std::size_t start = next.value()->start;
    if (kind == TokenKind::Eof) return false;

    // Back at the token where the last resynchronisation stopped: the
    // statement there failed without consuming anything, so step over it.
    const bool stuck = first && sync_stop_ == start;
    first = false;
    if (!stuck) {
      if (kind == TokenKind::Semicolon) {
        (void)consume_token();
        sync_stop_.reset();
        return true;
      }
      if (kind == TokenKind::RightBrace && nesting == 0 && closes_statement_brace(start)) {
        --statement_braces;
        (void)consume_token();
        continue;
      }
      if (is_closer(kind) && nesting == 0) {
        // A "}" that closes the enclosing block is left for the block's own
        // loop; taking it would pull the following statements into the block.
        if (kind == TokenKind::RightBrace && recursion_depth_ > 0) {
          sync_stop_ = start;
          return true;
        }
        (void)consume_token();
        sync_stop_.reset();
        return true;
      }
      if (is_statement_keyword_stop(kind)) {
        sync_stop_ = start;
        return true;
      }
      if (is_opener(kind)) ++nesting;
      if (is_closer(kind)) --nesting;
    }
    (void)consume_token();
  }
}

void Parser::restore_enclosing_brace() {
  // Inside a block, a statement that failed on a "}" it took as its wrong
  // token (an `expect` mismatch) has eaten the block's closer: "return $x ?"
  // on a sub's last line would otherwise pull the following subs into the
  // sub. The failed statement's own error comes just before the one that
  // `recover_from_error` recorded.
  if (recursion_depth_ == 0 || errors_.size() < 2 || tokens_.slot_filled(2)) return;
  // Only an unexpected-token error names the token the statement took.
  const ParseError& failed = errors_[errors_.size() - 2];
  if (!failed.is<ParseError::UnexpectedToken>() && !failed.is<ParseError::SyntaxError>()) return;
  const std::size_t at = failed.location();
  if (at >= source_.size() || source_[at] != '}') return;
  const auto next = tokens_.peek();
  if (!next || next.value()->start <= at || next.value()->kind == TokenKind::RightBrace) return;
  if (!only_layout_between(source_, at + 1, next.value()->start)) return;
  tokens_.lookahead_[2] = tokens_.lookahead_[1];
  tokens_.lookahead_[1] = tokens_.lookahead_[0];
  tokens_.lookahead_[0] = lexer::ParserToken{TokenKind::RightBrace, source_.substr(at, 1), at, at + 1};
  ++tokens_.brace_balance_;
  // The brace is no longer consumed: nodes built from here end before it.
  tokens_.last_taken_end_ = std::min(tokens_.last_taken_end_, at);
}

ParseStatus Parser::poll_cancellation() {
  ++statement_count_;
  if (statement_count_ % kCancellationPollInterval == 0 && cancellation_requested())
    return base::Err{ParseError::cancelled(tokens_.last_taken_end_)};
  return std::monostate{};
}

bool Parser::cancellation_requested() const {
  return cancellation_flag_ && cancellation_flag_->load(std::memory_order_relaxed);
}

std::string_view Parser::next_kind_display_name() {
  const auto kind = peek_kind();
  return kind ? lexer::token_kind::display_name(*kind) : std::string_view("end of input");
}

} // namespace vandrel::parser
