// Inlay hints of an open document: parameter hints (method calls the file
// does not declare looked up in the workspace index), then type hints.
#include "server/features/inlay_hints.hpp"

#include <unordered_map>

#include "config/store/config_store.hpp"
#include "documents/document_store.hpp"
#include "server/caches/declared_callables_cache.hpp"
#include "server/core.hpp"
#include "server/features/workspace_methods.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::server {

namespace {

// Drops the whole run of leading `$`, `%` and `@` characters, so `$name` becomes `name`. A label
// made of nothing else has no character to keep and comes back as an empty string.
std::string without_sigils(std::string label) {
  const std::size_t keep = label.find_first_not_of("$%@");
  return keep == std::string::npos ? std::string() : label.substr(keep);
}

} // namespace

InlayHintSettings inlay_hint_settings(const Core& core) {
  const config::ServerConfig settings = core.config()->server_config();
  return {settings.inlay_hints_enabled, settings.inlay_hints_parameter_hints, settings.inlay_hints_type_hints,
          static_cast<std::size_t>(settings.inlay_hints_max_length)};
}

// An unopened document is an error, while an open one without a tree answers with an empty list,
// so the caller can tell the two apart.
FeatureResult<std::vector<ide::hints::InlayHint>> Core::inlay_hints(const InlayHintsQuery& query) {
  const documents::SharedSnapshot doc = documents_->snapshot(query.uri);
  if (!doc) return base::Err(FeatureError{FeatureErrorKind::InvalidRequest, "Document not open: " + query.uri});
  if (!doc->ast) return std::vector<ide::hints::InlayHint>{};
  ide::hints::HintDocument hinted{doc->text, doc->line_starts, *doc->ast};
  // The declared subs of this tree, read once per parse: a viewport's
  // request then walks only what reaches the viewport.
  DeclaredCallablesCache::Value declared;
  // The cache is asked by URI, tree and text length together. On a miss the subs are collected
  // from the tree and stored under the same three values.
  if (query.parameter_hints) {
    declared = declared_callables_->find(query.uri, doc->ast, doc->text.size());
    if (!declared) {
      declared = std::make_shared<const ide::hints::DeclaredCallables>(ide::hints::declared_callables(*doc->ast));
      declared_callables_->store(query.uri, doc->ast, doc->text.size(), declared);
    }
    // `hinted` borrows a raw pointer here. The local `declared` owns the object and has to stay
    // alive until the hints are made.
    hinted.declared = declared.get();
  }
  // With parameter hints off the pointer stays null, and the resolver below then answers nothing
  // without touching the index.
  workspace::IndexCoordinator* coordinator = query.parameter_hints ? index_coordinator_.get() : nullptr;
  // One lookup per method name: each may parse another file.
  std::unordered_map<std::string, std::optional<std::vector<std::string>>> looked_up;
  // The lambda holds `looked_up` by reference, so it must not be kept past this call.
  const ide::hints::MethodResolver resolver =
      [coordinator, &looked_up](std::string_view method) -> std::optional<std::vector<std::string>> {
    if (!coordinator) return std::nullopt;
    const auto known = looked_up.find(std::string(method));
    if (known != looked_up.end()) return known->second;
    // The wait sits behind the two early returns, so a request that needs no index lookup is not
    // held up by an index still being built.
    coordinator->wait_for_index_ready_if_building();
    std::optional<std::vector<std::string>> names;
    if (const auto signature = workspace_method_signature(*coordinator, method)) {
      std::vector<std::string> labels;
      for (const auto& label : signature->parameters) labels.push_back(without_sigils(label));
      // A signature without parameters leaves `names` unset, the same answer as a method that was
      // not found.
      if (!labels.empty()) names = std::move(labels);
    }
    // Misses are stored too, so a name the index does not know is looked up once per request,
    // however often it is called.
    looked_up.emplace(std::string(method), names);
    return names;
  };
  return ide::hints::inlay_hints(hinted, {query.range, query.parameter_hints, query.type_hints, query.limit}, resolver);
}

std::optional<base::WireRange> Core::inlay_hint_target(const std::string& uri, std::string_view function_name) {
  const documents::SharedSnapshot doc = documents_->snapshot(uri);
  if (!doc || !doc->ast || function_name.empty()) return std::nullopt;
  const parser::Node* found = ide::hints::find_subroutine_node(*doc->ast, function_name);
  // The full name is tried first, then the part after the last `::`. For `Foo::Bar::baz` the
  // separator is at 8, and the text from 10 on is `baz`.
  if (!found) {
    const std::size_t colons = function_name.rfind("::");
    if (colons != std::string_view::npos)
      found = ide::hints::find_subroutine_node(*doc->ast, function_name.substr(colons + 2));
  }
  if (!found) return std::nullopt;
  // The name, where the tree knows it: the label part jumps there.
  base::ByteSpan span = found->location;
  // The whole node's span is the default; a subroutine or method node that recorded where its name
  // stands narrows it to that name.
  if (const auto* sub = found->kind.get_if<parser::kinds::Subroutine>(); sub && sub->name_span) span = *sub->name_span;
  if (const auto* method = found->kind.get_if<parser::kinds::Method>(); method && method->name_span)
    span = *method->name_span;
  const base::LineCol start = doc->line_starts.offset_to_position(doc->text, span.start);
  const base::LineCol end = doc->line_starts.offset_to_position(doc->text, span.end);
  return base::WireRange{{start.line, start.column}, {end.line, end.column}};
}

} // namespace vandrel::server
