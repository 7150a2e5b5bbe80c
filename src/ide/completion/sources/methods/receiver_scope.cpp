/*
 * Resolves the text before an arrow to a package, then gathers the packages whose subs the call
 * may reach. The receiver part of the prefix is resolved with the request's type environment when
 * there is one, and a resolved package seeds a breadth-first walk over parents and roles. A
 * package on the walk is looked up in the document's class models, its symbols, the workspace
 * index and the installed modules, in that order, and the first to know it settles its ancestors.
 * The walk also notes whether a constructor may exist that the sources do not show.
 */
#include "ide/completion/sources/methods/receiver_scope.hpp"

#include "ide/completion/completion_context.hpp"
#include "ide/completion/provider.hpp"
#include "ide/completion/sources/methods/method_text.hpp"
#include "ide/completion/sources/packages/package_models.hpp"
#include "semantic/types/inference_cache.hpp"
#include "workspace/index/workspace_index.hpp"
#include "workspace/installed/installed_modules.hpp"

#include <array>
#include <deque>
#include <optional>

namespace vandrel::ide::completion {

namespace {

using semantic::classes::FrameworkKind;

// No framework gives false, and so do ParentBase and RoleTiny: a class with only those adds no
// hidden constructor of its own to the scope.
bool scope_framework_constructor(const std::optional<FrameworkKind>& framework) {
  if (!framework) return false;
  switch (*framework) {
  case FrameworkKind::Moose:
  case FrameworkKind::Moo:
  case FrameworkKind::Mouse:
  case FrameworkKind::ClassAccessor:
  case FrameworkKind::ObjectPad:
  case FrameworkKind::NativeClass:
  case FrameworkKind::ClassTiny:
  case FrameworkKind::MojoBase: return true;
  case FrameworkKind::ParentBase:
  case FrameworkKind::RoleTiny: return false;
  }
  return false;
}

} // namespace

// "detail — receiver: ..." with ", medium confidence" for the inferred kinds.
std::string detail_with_evidence(std::string detail, receivers::ReceiverEvidence evidence) {
  detail += " \u2014 ";
  // A kind without a case here would leave the text ending in the bare dash, so a new kind of
  // evidence needs its own line.
  switch (evidence) {
  case receivers::ReceiverEvidence::StaticPackage: detail += "receiver: static package"; break;
  case receivers::ReceiverEvidence::SelfThis: detail += "receiver: self/this"; break;
  case receivers::ReceiverEvidence::ConstructorAssignment: detail += "receiver: constructor assignment"; break;
  case receivers::ReceiverEvidence::LiteralBless: detail += "receiver: literal bless, medium confidence"; break;
  case receivers::ReceiverEvidence::TypeEngine: detail += "receiver: type engine, medium confidence"; break;
  case receivers::ReceiverEvidence::SourceBackedObject: detail += "receiver: source-backed object"; break;
  case receivers::ReceiverEvidence::HashSlot: detail += "receiver: hash slot"; break;
  }
  return detail;
}

bool is_phase_block_name(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kPhases{"BEGIN", "END", "INIT", "CHECK", "UNITCHECK"};
  return std::find(kPhases.begin(), kPhases.end(), name) != kPhases.end();
}

// The match is exact and case-sensitive, so a method named `destroy` or `begin` is still offered.
bool is_perl_called_name(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kHooks{"DESTROY", "AUTOLOAD", "CLONE", "CLONE_SKIP"};
  return is_phase_block_name(name) || std::find(kHooks.begin(), kHooks.end(), name) != kHooks.end();
}

ReceiverResolution resolve_arrow_receiver(const CompletionContext& context, std::string_view text,
                                          const semantic::types::FileInference* inference) {
  const std::string_view receiver_prefix = split_arrow_prefix(context.prefix).receiver_prefix;
  if (receiver_prefix.empty()) return ReceiverResolution::unresolved();
  ReceiverQuery query;
  query.prefix = receiver_prefix;
  query.prefix_start = context.prefix_start;
  // The offset just past the receiver part, counted from the start of the whole prefix: a prefix
  // at 40 with a 4-byte receiver part gives 44.
  query.position = context.prefix_start + receiver_prefix.size();
  query.current_package = context.current_package;
  query.text = text;
  // Borrowed from the inference, which must outlive this call. Null means the receiver is resolved
  // without a type environment.
  query.environment = inference ? &inference->env : nullptr;
  return resolve_method_receiver(query);
}

ReceiverResolution resolve_arrow_receiver(const CompletionContext& context, std::string_view text,
                                          const CompletionProvider& provider) {
  return resolve_arrow_receiver(context, text, provider.type_inference.get());
}

ReceiverScope receiver_scope(const CompletionContext& context, std::string_view text,
                             const CompletionProvider& provider) {
  ReceiverScope scope;
  scope.resolution = resolve_arrow_receiver(context, text, provider);
  // An unresolved receiver leaves with an empty lineage and constructor_possible still true, as
  // nothing rules a constructor out.
  if (!scope.resolved()) return scope;
  // From here the flag starts low and is only ever raised, so one package in the lineage is enough
  // to set it.
  scope.constructor_possible = false;
  const workspace::WorkspaceIndex* index = provider.workspace_index.get();
  std::deque<std::string> queue{scope.resolution.package};
  // The starting package is entered before the walk, so a parent chain that loops back to it does
  // not queue it again.
  scope.lineage.insert(scope.resolution.package);
  // The symbol table and the class models are dereferenced directly, so the provider must carry
  // both once a receiver resolves.
  const auto& symbols = provider.symbol_table->symbols;
  std::optional<workspace::installed::InstalledClasses> installed;
  // Declared outside the branch below because the installed lookup keeps a reference to it and is
  // used throughout the walk.
  std::vector<std::filesystem::path> dirs;
  if (provider.installed_modules) {
    dirs = provider.module_roots;
    dirs.insert(dirs.end(), provider.system_module_roots.begin(), provider.system_module_roots.end());
    installed.emplace(provider.installed_modules, [&dirs](std::string_view module) {
      return workspace::installed::module_file_in_dirs(module, dirs);
    });
  }
  // A parent a branch picks by what loads (`eval { require M }`): a module
  // the workspace defines or the include path holds loads.
  const auto loads = [&](std::string_view module) {
    return (index && !index->definition_candidates(module).empty()) ||
           (installed && workspace::installed::module_file_in_dirs(module, dirs).has_value());
  };
  const auto parents_of = [&](const std::vector<std::string>& parents,
                              const std::vector<semantic::classes::ParentChoice>& choices,
                              const std::vector<std::string>& fixed) {
    // Without choices the plain parent list stands; otherwise the choices are settled from the
    // fixed parents and the `loads` test.
    return choices.empty() ? parents : semantic::classes::choose_parents(choices, fixed, loads);
  };
  // Parents and roles, breadth first; a cycle or a diamond visits each once.
  while (!queue.empty()) {
    const std::string current = std::move(queue.front());
    queue.pop_front();
    std::vector<std::string> ancestors;
    bool known = false;
    // The document's own text first: it may be newer than the index.
    for (const auto& model : *provider.class_models) {
      if (model.name != current) continue;
      known = true;
      // A role adds no constructor even under a framework that makes them for classes.
      scope.constructor_possible |= !model.role && scope_framework_constructor(model.framework);
      const auto parents = parents_of(model.parents, model.parent_choices, model.fixed_parents);
      // Parents go in ahead of roles, which fixes the search order: C with parents A and B and
      // role R, where A has parent Z, is walked as C, A, B, R, Z.
      ancestors.insert(ancestors.end(), parents.begin(), parents.end());
      ancestors.insert(ancestors.end(), model.roles.begin(), model.roles.end());
      break;
    }
    if (!known) {
      // A package the document declares without any class trait.
      const auto it = symbols.find(current);
      // A sub or variable symbol under the same name does not count. A package known this way has
      // no ancestors, and the index is not asked about it.
      known = it != symbols.end() && std::any_of(it->second.begin(), it->second.end(), [](const semantic::Symbol& s) {
                return s.kind == semantic::SymbolKind::Package || s.kind == semantic::SymbolKind::Class;
              });
    }
    if (!known && index) {
      if (const auto summary = package_model_summary(*index, current)) {
        known = true;
        scope.constructor_possible |= summary->framework_constructor;
        const auto parents = parents_of(summary->parents, summary->parent_choices, summary->fixed_parents);
        ancestors.insert(ancestors.end(), parents.begin(), parents.end());
        ancestors.insert(ancestors.end(), summary->roles.begin(), summary->roles.end());
      } else {
        // A definition without a model summary still makes the package known, so it does not raise
        // constructor_possible further down.
        known = !index->definition_candidates(current).empty();
      }
    }
    // A class only an installed file declares: its parents from there, and
    // a constructor only where its file shows one or a framework makes one.
    if (!known && installed) {
      if (const auto found = installed->find(current)) {
        known = true;
        scope.constructor_possible |= found->package->framework_constructor;
        ancestors.insert(ancestors.end(), found->parents.begin(), found->parents.end());
        ancestors.insert(ancestors.end(), found->package->roles.begin(), found->package->roles.end());
      }
    }
    // Defined nowhere in reach, so a constructor could be in there unseen.
    if (!known) scope.constructor_possible = true;
    // Unknown packages are recorded too, so the order covers the same names as the lineage set.
    scope.order.push_back(current);
    // The insert copies the name before it is moved into the queue; swapping the two would put an
    // empty name in the lineage.
    for (auto& ancestor : ancestors)
      if (scope.lineage.insert(ancestor).second) queue.push_back(std::move(ancestor));
  }
  return scope;
}

} // namespace vandrel::ide::completion
