// Methods that two or more roles composed into one class provide, when the
// class does not define the method itself.
#include "ide/diagnostics/lints/lints.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/symbols/symbol_table.hpp"

#include <map>
#include <set>
#include <unordered_map>

namespace vandrel::ide::diagnostics {

namespace {

using semantic::SymbolKind;

// The first Class or Role symbol under the name decides; other kinds are passed over. An unknown
// name gives nullopt, which compares unequal to both kinds in the caller, so that model is
// ignored.
std::optional<SymbolKind> class_or_role(const semantic::SymbolTable& table, std::string_view name) {
  auto it = table.symbols.find(name);
  if (it == table.symbols.end()) return std::nullopt;
  for (const auto& s : it->second)
    if (s.kind == SymbolKind::Class || s.kind == SymbolKind::Role) return s.kind;
  return std::nullopt;
}

// Finds the first recorded reference to the name as a role, which is where a conflict can be
// shown.
std::optional<base::ByteSpan> role_reference(const semantic::SymbolTable& table, std::string_view role) {
  auto it = table.references.find(role);
  if (it == table.references.end()) return std::nullopt;
  for (const auto& r : it->second)
    if (r.kind == SymbolKind::Role) return r.location;
  return std::nullopt;
}

} // namespace

// Splits the class models into classes and roles by their symbol kind, then for each class maps
// every method name to the distinct roles that supply it. Names with two or more suppliers that
// the class does not define become PL303 records.
void check_role_conflicts(const parser::Node& root, const semantic::SymbolTable& table, DiagnosticList& out) {
  const std::vector<semantic::classes::ClassModel> models = semantic::classes::ClassModelBuilder().build(root);
  std::vector<const semantic::classes::ClassModel*> classes;
  std::unordered_map<std::string, const semantic::classes::ClassModel*> roles;
  for (const auto& m : models) {
    const auto kind = class_or_role(table, m.name);
    if (kind == SymbolKind::Class) classes.push_back(&m);
    else if (kind == SymbolKind::Role) roles[m.name] = &m;
  }
  for (const auto* cls : classes) {
    if (cls->roles.empty()) continue;
    std::set<std::string> own;
    for (const auto& m : cls->methods) own.insert(m.name);
    // Names of ADJUST blocks count as defined by the class, so they suppress a conflict just as
    // methods do.
    for (const auto& m : cls->adjust_blocks) own.insert(m.name);
    std::set<std::string> seen;
    // Ordered by name so that the records come out in a fixed order.
    std::map<std::string, std::vector<std::string>> providers;
    for (const auto& role : cls->roles) {
      // A role listed twice is counted once; otherwise it would appear to conflict with itself.
      if (!seen.insert(role).second) continue;
      auto it = roles.find(role);
      // A role without a model in this tree has no known methods and so contributes nothing.
      if (it == roles.end()) continue;
      // The set removes duplicates within one role, so a method defined twice there still adds a
      // single provider.
      std::set<std::string> names;
      for (const auto& m : it->second->methods) names.insert(m.name);
      for (const auto& n : names) providers[n].push_back(role);
    }
    for (const auto& [method, list] : providers) {
      if (list.size() < 2 || own.contains(method)) continue;
      std::optional<base::ByteSpan> at;
      for (const auto& role : list)
        if ((at = role_reference(table, role))) break;
      // With no recorded reference to any of the providers there is no place to attach the record,
      // so the conflict is dropped.
      if (!at) continue;
      std::string roles_text;
      std::string verb;
      if (list.size() == 2) {
        roles_text = "`" + list[0] + "` and `" + list[1] + "`";
        verb = "both provide";
      } else {
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (i) roles_text += ", ";
          // Three roles A, B and C give "`A`, `B`, and `C`".
          roles_text += (i + 1 == list.size() ? "and `" : "`") + list[i] + "`";
        }
        verb = "all provide";
      }
      out.push_back(make_diagnostic(*at, DiagnosticSeverity::Warning, "PL303",
                                    "Roles " + roles_text + " " + verb + " method `" + method + "` consumed by `" +
                                        cls->name + "`",
                                    "Define `" + method + "` in `" + cls->name + "` or remove one of the conflicting roles."));
    }
  }
}

} // namespace vandrel::ide::diagnostics
