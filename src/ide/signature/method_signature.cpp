// Signatures from other files; see method_signature.hpp.
#include "ide/signature/method_signature.hpp"

#include "ide/navigation/definition.hpp"
#include "ide/receivers/method_call.hpp"
#include "ide/receivers/method_order.hpp"
#include "parser/syntax/walk.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "workspace/index/workspace_index.hpp"

#include <set>

namespace vandrel::ide::signature {

namespace {

// The signature of `name` in the first file the index defines `qualified`
// in, read from the index's copy of that file.
std::optional<SignatureInformation> indexed_signature(const workspace::WorkspaceIndex& index,
                                                      const std::string& qualified, std::string_view name) {
  // A candidate without text, with a fatal parse or without a sub of this name is passed over, so
  // a stale or broken file does not hide a good one further on. The parse lives for one round of
  // the loop; the signature returned has its own strings.
  for (const auto& candidate : index.definition_candidates(qualified)) {
    const auto text = navigation::workspace_document_text(&index, candidate.uri);
    if (!text) continue;
    const parser::ParseOutcome parsed = parser::parse(*text);
    if (parsed.fatal) continue;
    auto signature = get_user_function_signature(parsed.tree, name);
    if (!signature) continue;
    // get_user_function_signature marks what it finds as UserDefined; the mark is changed here
    // because the sub is in a file found through the index.
    signature->source = SignatureSource::Workspace;
    return signature;
  }
  return std::nullopt;
}

} // namespace

std::optional<SignatureInformation> resolved_method_signature(const MethodSignatureQuery& query) {
  if (!query.tree || !query.index) return std::nullopt;
  const auto call = receivers::method_call_before_paren(query.text, query.open_paren);
  if (!call) return std::nullopt;
  // The package the call stands in: SUPER starts its search there, and the receiver's resolution
  // takes it as context.
  const std::string current = semantic::package_in_node(*query.tree, call->method_start, "main");
  std::string cls;
  if (call->is_super()) {
    cls = current;
  } else {
    const auto receiver = receivers::resolve_call_receiver(*call, query.text, current, query.types);
    if (receiver.outcome != receivers::ReceiverResolution::Outcome::Resolved) return std::nullopt;
    cls = receiver.package;
  }
  const workspace::WorkspaceIndex& index = *query.index;
  // The search gets its facts from the index through two callbacks: how a class relates to others,
  // and whether a package defines a name. For package `Foo::Bar` and name `run` the second looks
  // up `Foo::Bar::run`.
  const auto owner = receivers::find_method_owner(
      cls, call->bare_method(), call->is_super(), {},
      [&](std::string_view c) { return receivers::indexed_class_relations(&index, c); },
      [&](const std::string& package, std::string_view name) {
        return !index.definition_candidates(package + "::" + std::string(name)).empty();
      });
  // An owner reported under another name than the one called is refused, as its parameters would
  // not be those of the written method.
  if (!owner || owner->name != call->bare_method()) return std::nullopt;
  return indexed_signature(index, owner->package + "::" + owner->name, owner->name);
}

std::optional<SignatureInformation> loaded_module_function_signature(const parser::Node& tree, std::string_view name,
                                                                     const workspace::WorkspaceIndex& index) {
  if (name.empty()) return std::nullopt;
  // `modules` keeps the order of the `use` lines and `seen` drops repeats: `use A; use B; use A;`
  // asks A, then B, and the first that yields a signature wins.
  std::vector<std::string> modules;
  std::set<std::string, std::less<>> seen;
  parser::walk(tree, [&](const parser::Node& node) {
    if (const auto* use = node.kind.get_if<parser::kinds::Use>())
      if (!use->module.empty() && seen.insert(use->module).second) modules.push_back(use->module);
    return node.kind.is<parser::kinds::Use>() ? parser::Walk::Skip : parser::Walk::Continue;
  });
  for (const std::string& module : modules)
    if (auto signature = indexed_signature(index, module + "::" + std::string(name), name)) return signature;
  return std::nullopt;
}

} // namespace vandrel::ide::signature
