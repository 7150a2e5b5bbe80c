// Methods the workspace index knows for the receiver before an arrow. A
// resolved receiver gets its package's methods and inherited ones, told
// apart by the workspace's semantic facts when those confirm every name; a
// dynamically blessed one gets nothing; an unknown one gets the methods of
// the modules the document uses, marked as low-confidence guesses.
#include "ide/completion/sources.hpp"
#include "ide/completion/sources/methods/method_text.hpp"
#include "ide/receivers/receiver_resolution.hpp"
#include "ide/completion/sources/methods/receiver_scope.hpp"
#include "ide/completion/sources/packages/auto_import.hpp"
#include "ide/completion/sources/packages/package_members.hpp"
#include "workspace/index/workspace_index.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace vandrel::ide::completion {

namespace {

using workspace::facts::EntityKind;
using receivers::ReceiverEvidence;

// A method name paired with the package it is confirmed in, which decides whether the item reads
// as the receiver's own or as inherited.
struct WorkspaceMethodCandidate {
  std::string name;
  std::string package;
};

// Fallback for a receiver of unknown class: gathers the members of the used modules and the
// current package, filters them by the typed method prefix, and adds one item for each name.
void workspace_methods_unresolved(CompletionItems& items, const CompletionContext& context, std::string_view text,
                                  const workspace::WorkspaceIndex& index, const UsedModules& used_modules,
                                  const std::set<std::string, std::less<>>& existing, std::string_view method_prefix) {
  std::vector<std::string> packages(used_modules.begin(), used_modules.end());
  // The current package joins last, and not when it is `main` or already among the used modules.
  if (!context.current_package.empty() && context.current_package != "main" &&
      !used_modules.contains(context.current_package))
    packages.push_back(context.current_package);
  // The first package to offer a name keeps it, so a used module's `save` hides a `save` of the
  // current package.
  std::set<std::string, std::less<>> offered;
  AutoImportPlan head(text);
  for (const auto& package : packages) {
    for (const auto& member : collect_all_package_members(index, package)) {
      // The same two kinds pass in the resolved path below; the two filters should change
      // together.
      if (member.kind != 6 && member.kind != 7) continue;
      if (is_perl_called_name(member.name)) continue;
      if (!std::string_view(member.name).starts_with(method_prefix) || existing.contains(member.name)) continue;
      if (!offered.insert(member.name).second) continue;
      // A member without a container is credited to the package it was collected for.
      const std::string container = member.container_name.value_or(package);
      CompletionItem item;
      item.label = member.name;
      item.kind = CompletionKind::Function;
      item.detail = "workspace method \u2014 receiver: unknown, low confidence (from " + container + ")";
      item.documentation = member.documentation
                               ? *member.documentation
                               : "Workspace method `" + container + "::" + member.name +
                                     "` (low-confidence fallback for unknown receiver).";
      set_method_insertion(item, context, text, member.name);
      // This leading digit sorts the guesses behind the items of the resolved path, which start
      // with 2, 3 or 4.
      item.sort_text = "6_" + member.name;
      item.filter_text = member.name;
      // The import edits are planned for the container, not for the package the member was
      // collected through, as the two can differ for an inherited method.
      item.additional_edits = head.edits(container, context.current_package);
      item.declaring_uri = member.uri;
      items.push_back(std::move(item));
    }
  }
}

} // namespace

// Appends the index's methods for one receiver. The candidates are filtered first and then checked
// against the semantic facts; either the confirmed list or the plain index list is turned into
// items, not a mix.
void add_workspace_method_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                                      const semantic::types::FileInference* type_inference,
                                      const workspace::WorkspaceIndex* workspace_index,
                                      const UsedModules& used_modules, const ReceiverScope* known) {
  if (!workspace_index || !workspace_index->has_symbols()) return;
  const auto [receiver_prefix, method_prefix] = split_arrow_prefix(context.prefix);
  if (receiver_prefix.empty()) return;

  // A scope the caller already built spares a second resolution; without one the receiver is
  // resolved here from the type inference.
  const ReceiverResolution resolution =
      known ? known->resolution : resolve_arrow_receiver(context, text, type_inference);
  if (resolution.outcome == ReceiverResolution::Outcome::DynamicBless) return;

  // A snapshot of the labels offered so far: a name an earlier source added is skipped below, so
  // sources that should win must run before this one.
  std::set<std::string, std::less<>> existing;
  for (const auto& item : items) existing.insert(item.label);
  if (resolution.outcome == ReceiverResolution::Outcome::Unresolved) {
    workspace_methods_unresolved(items, context, text, *workspace_index, used_modules, existing, method_prefix);
    return;
  }

  const std::string& package = resolution.package;
  // Worked out once and copied into the items, since they share one receiver package. It stays
  // empty for the current package, for `main`, or when no import edit comes back.
  std::vector<AdditionalEdit> edits;
  if (package != context.current_package && package != "main")
    if (auto edit = build_auto_import_edit(text, package)) edits.push_back(std::move(*edit));

  std::vector<workspace::WorkspaceSymbol> legacy;
  std::set<std::string, std::less<>> generated;
  // The lineage the caller walked holds the document's own classes too,
  // which the index may not know yet.
  auto members = known && !known->order.empty() ? collect_lineage_members(*workspace_index, known->order, &generated)
                                                : collect_all_package_members(*workspace_index, package, &generated);
  for (auto& member : members) {
    if (member.kind != 6 && member.kind != 7) continue;
    if (is_perl_called_name(member.name)) continue;
    if (!std::string_view(member.name).starts_with(method_prefix) || existing.contains(member.name)) continue;
    // Moved only after the filters have read it; `members` is not used again after this loop.
    legacy.push_back(std::move(member));
  }
  // Nothing passed the filters, so the semantic queries are not run at all.
  if (legacy.empty()) return;
  std::map<std::string, std::string, std::less<>> containers; // sorted names, first container wins
  for (const auto& member : legacy) containers.emplace(member.name, member.container_name.value_or(package));

  // The facts' candidates for each name, kept only when declared in source
  // in the package the index placed the method in.
  std::vector<WorkspaceMethodCandidate> semantic;
  // A set, so several candidates for one name count once when its size is compared with the number
  // of names.
  std::set<std::string, std::less<>> confirmed;
  workspace_index->with_semantic_queries_for_uri(std::string_view{}, [&](const auto& queries) {
    for (const auto& [name, container] : containers) {
      // A generated accessor is known from its declaration itself.
      if (generated.contains(name)) {
        semantic.push_back({name, container});
        confirmed.insert(name);
        continue;
      }
      // The query asks from the receiver's package, but an answer counts only if it names the
      // container the index gave. If the index places `save` in Base and the facts offer just
      // Child::save, the name stays unconfirmed.
      for (const auto& candidate : queries.method_candidates(package, name)) {
        if (candidate.kind != EntityKind::Subroutine && candidate.kind != EntityKind::Method) continue;
        if (!candidate.package || *candidate.package != container) continue;
        semantic.push_back({name, *candidate.package});
        confirmed.insert(name);
      }
    }
    // The value carries nothing; the results leave through the captured `semantic` and
    // `confirmed`.
    return 0;
  });

  const auto range_text = [&](CompletionItem& item, const std::string& name) {
    set_method_insertion(item, context, text, name);
    item.filter_text = name;
    item.additional_edits = edits;
  };

  // One unconfirmed name rejects the whole semantic list: with `load` and `save` wanted and only
  // `save` confirmed, 1 is not 2, and the index list below is used for both.
  if (!semantic.empty() && confirmed.size() == containers.size()) {
    std::stable_sort(semantic.begin(), semantic.end(), [&](const auto& a, const auto& b) {
      // Rank 0 puts the receiver's own methods ahead of inherited ones at rank 2; names and then
      // packages settle ties.
      const int ta = a.package == package ? 0 : 2, tb = b.package == package ? 0 : 2;
      return std::tie(ta, a.name, a.package) < std::tie(tb, b.name, b.package);
    });
    std::set<std::string, std::less<>> built;
    for (const auto& candidate : semantic) {
      // The facts may have returned several matching candidates for a name, and just the first
      // becomes an item.
      if (!built.insert(candidate.name).second) continue;
      const bool own = candidate.package == package;
      CompletionItem item;
      item.label = candidate.name;
      item.kind = CompletionKind::Function;
      item.detail = detail_with_evidence(own ? "method from " + package : "inherited method from " + candidate.package,
                                         resolution.evidence);
      item.documentation = "Method `" + candidate.package + "::" + candidate.name + "`.";
      item.sort_text = (own ? "2_" : "4_") + candidate.name;
      range_text(item, candidate.name);
      // Name and container must both match, as a name can occur under several containers. A match
      // exists because the container was taken from this same list.
      for (const auto& member : legacy)
        if (member.name == candidate.name && member.container_name.value_or(package) == candidate.package) {
          item.declaring_uri = member.uri;
          break;
        }
      items.push_back(std::move(item));
    }
    // Leaving here keeps the loop below from adding the same names a second time.
    return;
  }

  // Reached when at least one name lacked confirmation, so the items rest on the index's own
  // placement and say so in their documentation.
  for (const auto& member : legacy) {
    // A member without a container counts as the receiver's own, in line with the fallback to
    // `package` used above.
    const bool own = !member.container_name || *member.container_name == package;
    const std::string container = member.container_name.value_or(package);
    CompletionItem item;
    item.label = member.name;
    item.kind = CompletionKind::Function;
    item.detail = detail_with_evidence(own ? package + " method" : package + " method (from " + container + ")",
                                       resolution.evidence);
    item.documentation = member.documentation ? *member.documentation
                                              : "Method `" + container + "::" + member.name + "` from workspace index.";
    item.sort_text = (own ? "2_" : "3_") + member.name;
    range_text(item, member.name);
    item.declaring_uri = member.uri;
    items.push_back(std::move(item));
  }
}

} // namespace vandrel::ide::completion
