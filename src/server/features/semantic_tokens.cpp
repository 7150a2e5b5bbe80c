// Semantic tokens of an open document: classified once per parse (the
// core's cache), the whole list for a full request, a filtered copy for a
// range.
#include "server/features/semantic_tokens.hpp"

#include <spdlog/spdlog.h>

#include "documents/document_store.hpp"
#include "ide/tokens/classify.hpp"
#include "server/caches/semantic_tokens_cache.hpp"
#include "server/core.hpp"

namespace vandrel::server {

namespace {

using Tokens = SemanticTokensCache::Tokens;

// Serves encoded tokens from document snapshots, for a whole document or a range of it. Both
// requests go through document_tokens, which returns a cached list or classifies the text and
// stores the result. Lists are shared pointers to const vectors, so an answer and the cache can
// hold the same list without copying it. Where there is no tree, a shared empty list stands in,
// which keeps the data pointer non-null for callers that dereference it.
Tokens empty_tokens() { return std::make_shared<const std::vector<ide::tokens::EncodedToken>>(); }

constexpr const char* kTokensLog = "[vandrel::runtime::language::semantic_tokens]";

} // namespace

SemanticTokensAnswer no_tree_semantic_tokens() {
  SemanticTokensAnswer answer;
  answer.data = empty_tokens();
  answer.trace = ide::tokens::semantic_tokens_fallback_provider_trace(0, ide::tokens::kNoAstReason,
                                                                      ide::tokens::kNoAstMessage);
  return answer;
}

SemanticTokensCache::Tokens Core::document_tokens(const documents::DocumentSnapshot& doc, std::string_view uri) {
  // Returning before the cache is touched means no entry is looked up or stored under a null tree.
  if (!doc.ast) return empty_tokens();
  // A hit needs the URI, the tree and the text size passed here, the same three that store gets
  // below.
  if (Tokens hit = semantic_tokens_->find(uri, doc.ast, doc.text.size())) return hit;
  Tokens made = std::make_shared<const std::vector<ide::tokens::EncodedToken>>(
      ide::tokens::collect_semantic_tokens(doc.text, doc.line_starts, doc.ast.get()));
  semantic_tokens_->store(uri, doc.ast, doc.text.size(), made);
  return made;
}

FeatureResult<SemanticTokensAnswer> Core::semantic_tokens(const std::string& uri) {
  const auto started = std::chrono::steady_clock::now();
  const documents::SharedSnapshot doc = documents_->snapshot(uri);
  if (!doc)
    return base::Err(FeatureError{FeatureErrorKind::InvalidRequest,
                                  "Document not open: " + uri +
                                      ". textDocument/semanticTokens/full requires the editor to send "
                                      "textDocument/didOpen before requesting tokens; resend after the document is "
                                      "open and synchronized."});
  // This path leaves elapsed at its default of zero and skips the deadline check.
  if (!doc->ast) return no_tree_semantic_tokens();
  SemanticTokensAnswer answer;
  answer.data = document_tokens(*doc, uri);
  answer.trace = ide::tokens::semantic_tokens_provider_trace(doc->text, *answer.data);
  const auto took = std::chrono::steady_clock::now() - started;
  // A negative difference is clamped to zero, so elapsed is never below it.
  answer.elapsed = took.count() < 0 ? std::chrono::nanoseconds{0}
                                    : std::chrono::duration_cast<std::chrono::nanoseconds>(took);
  // The deadline only triggers a debug line: the work is already done by now, and the full token
  // list is still returned.
  if (answer.elapsed >= semantic_tokens_deadline_)
    spdlog::debug("{} SemanticTokens: deadline exceeded elapsed={}ms tokens={}", kTokensLog,
                  std::chrono::duration_cast<std::chrono::milliseconds>(answer.elapsed).count(), answer.data->size());
  return answer;
}

std::vector<ide::tokens::EncodedToken> Core::semantic_tokens_range(const std::string& uri,
                                                                   const base::WireRange& range) {
  spdlog::debug("{} Getting semantic tokens for range uri={} start_line={} end_line={}", kTokensLog, uri,
                range.start.line, range.end.line);
  std::vector<ide::tokens::EncodedToken> found;
  const documents::SharedSnapshot doc = documents_->snapshot(uri);
  // A document that is not open gives an empty list here, where the full request gives an
  // InvalidRequest error. The whole document is classified or fetched from the cache first, then
  // cut to the range.
  if (doc && doc->ast)
    found = ide::tokens::tokens_in_range(*document_tokens(*doc, uri), {range.start.line, range.start.character},
                                         {range.end.line, range.end.character});
  spdlog::debug("{} Found semantic tokens in range count={}", kTokensLog, found.size());
  return found;
}

} // namespace vandrel::server
