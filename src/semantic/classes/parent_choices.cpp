// Parent choices: one walk over the tree as perl compiles it (`package
// NAME;` holds to the end of its block, `package NAME { }` for its block),
// keeping the innermost if/elsif/else arm and whether a sub's body is
// around each `@ISA` setting.
#include "semantic/classes/parent_choices.hpp"

#include "semantic/classes/names.hpp"

#include <algorithm>

namespace vandrel::semantic::classes {

namespace {

using parser::Node;
using namespace parser::kinds;

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool plain_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return word_char(c) || c == ':'; });
}

class ChoiceWalk {
public:
  void program(const Node& root) {
    if (const auto* p = root.kind.get_if<Program>()) list(p->statements, "main", 0);
  }

  std::vector<PackageParentChoices> result() const {
    std::vector<PackageParentChoices> out;
    for (const auto& guarded : settings_) {
      if (!guarded.branch || !guarded.branch->required_module || guarded.in_sub || !guarded.literal) continue;
      if (std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.package == guarded.package; })) continue;
      PackageParentChoices& p = out.emplace_back();
      p.package = guarded.package;
      std::vector<std::string> fixed;
      for (const auto& s : settings_) {
        if (s.package != p.package) continue;
        auto& list = s.in_sub || s.branch ? p.decided : fixed;
        list.insert(list.end(), s.parents.begin(), s.parents.end());
        if (!s.in_sub && s.branch && s.literal) p.choices.push_back(ParentChoice{s.branch->required_module, s.parents});
      }
      std::erase_if(p.decided, [&](const std::string& parent) {
        return std::find(fixed.begin(), fixed.end(), parent) != fixed.end();
      });
    }
    return out;
  }

private:
  static constexpr int kMaxDepth = 256;

  struct Branch {
    std::optional<std::string> required_module;
  };
  struct IsaSetting {
    std::string package;
    std::vector<std::string> parents;
    bool literal = false;
    bool in_sub = false;
    std::optional<Branch> branch; // the innermost branch it stands in
  };

  void list(const NodeList& statements, std::string package, int depth) {
    for (const auto& statement : statements) {
      if (const auto* p = statement.kind.get_if<Package>()) {
        if (p->block) node(*p->block, p->name, depth + 1);
        else package = p->name;
        continue;
      }
      node(statement, package, depth + 1);
    }
  }

  void node(const Node& n, const std::string& package, int depth) {
    if (depth > kMaxDepth) return;
    if (const auto* b = n.kind.get_if<Block>()) {
      list(b->statements, package, depth);
      return;
    }
    isa_setting(n, package);
    const bool body = n.kind.is<Subroutine>() || n.kind.is<Method>();
    in_sub_ += body ? 1 : 0;
    if (const auto* branch = n.kind.get_if<If>()) if_branches(*branch, package, depth);
    else n.for_each_child([&](const Node& child) { node(child, package, depth + 1); });
    in_sub_ -= body ? 1 : 0;
  }

  // Each arm of an if/elsif/else chain knows the module its condition
  // requires, for the `@ISA` settings inside it.
  void if_branches(const If& branch, const std::string& package, int depth) {
    const bool unless = branch.keyword && *branch.keyword == "unless";
    const auto arm = [&](const Node* condition, const Node* body) {
      if (condition) node(*condition, package, depth + 1);
      if (!body) return;
      branches_.push_back(Branch{condition && !unless ? required_in(*condition) : std::nullopt});
      node(*body, package, depth + 1);
      branches_.pop_back();
    };
    arm(branch.condition.get(), branch.then_branch.get());
    for (const auto& [condition, body] : branch.elsif_branches) arm(&condition, &body);
    arm(nullptr, branch.else_branch.get());
  }

  // `eval { require Mod; ... }` as a condition: Mod.
  static std::optional<std::string> required_in(const Node& condition) {
    const Node* c = &condition;
    while (const auto* parens = c->kind.get_if<ArrayLiteral>()) {
      if (parens->elements.size() != 1) return std::nullopt;
      c = &parens->elements.front();
    }
    const auto* eval = c->kind.get_if<Eval>();
    if (!eval || !eval->block) return std::nullopt;
    const auto* statements = parser::statements_of(*eval->block);
    if (!statements || statements->empty()) return std::nullopt;
    const Node* first = &statements->front();
    if (const auto* es = first->kind.get_if<ExpressionStatement>(); es && es->expression) first = es->expression.get();
    const auto* call = first->kind.get_if<FunctionCall>();
    if (!call || call->name != "require" || call->args.empty()) return std::nullopt;
    const auto* module = call->args.front().kind.get_if<Identifier>();
    if (!module || !plain_name(module->name)) return std::nullopt;
    return module->name;
  }

  // `@ISA = ...` and `our @ISA = ...`.
  void isa_setting(const Node& n, const std::string& package) {
    const Node* target = nullptr;
    const Node* value = nullptr;
    if (const auto* a = n.kind.get_if<Assignment>(); a && a->op == "=" && a->lhs && a->rhs) {
      target = a->lhs.get();
      value = a->rhs.get();
      if (const auto* d = target->kind.get_if<VariableDeclaration>(); d && d->variable) target = d->variable.get();
    } else if (const auto* d = n.kind.get_if<VariableDeclaration>(); d && d->variable && d->initializer) {
      target = d->variable.get();
      value = d->initializer.get();
    }
    const auto* v = target ? target->kind.get_if<Variable>() : nullptr;
    if (!v || v->sigil != "@" || (v->name != "ISA" && !v->name.ends_with("::ISA"))) return;
    IsaSetting setting;
    setting.package = v->name == "ISA" ? package : v->name.substr(0, v->name.size() - 5);
    setting.literal = literal_names(*value, setting.parents);
    setting.in_sub = in_sub_ > 0;
    if (!branches_.empty()) setting.branch = branches_.back();
    settings_.push_back(std::move(setting));
  }

  // The names of `qw(...)` and quoted strings without interpolation; false
  // when the list holds anything else (`( CAN_IPV6 )`, `"Pkg::$x"`), whose
  // bare words are still collected: a constant names no class perl knows.
  static bool literal_names(const Node& value, std::vector<std::string>& out) {
    if (const auto* list = value.kind.get_if<ArrayLiteral>()) {
      bool literal = true;
      for (const Node& element : list->elements) literal = literal_names(element, out) && literal;
      return literal;
    }
    if (const auto* s = value.kind.get_if<String>()) {
      const auto name = normalize_symbol_name(s->value);
      if (!name || !plain_name(*name)) return false;
      out.push_back(*name);
      return true;
    }
    if (const auto* id = value.kind.get_if<Identifier>();
        id && id->name.size() > 2 && id->name.starts_with("qw") && !word_char(id->name[2])) {
      for (auto& word : expand_symbol_list(id->name)) {
        if (!plain_name(word)) return false;
        out.push_back(std::move(word));
      }
      return true;
    }
    if (const auto* id = value.kind.get_if<Identifier>(); id && plain_name(id->name)) out.push_back(id->name);
    return false;
  }

  std::vector<IsaSetting> settings_;
  std::vector<Branch> branches_;
  int in_sub_ = 0;
};

} // namespace

std::vector<PackageParentChoices> read_parent_choices(const parser::Node& root) {
  ChoiceWalk walk;
  walk.program(root);
  return walk.result();
}

std::vector<std::string> choose_parents(const std::vector<ParentChoice>& choices,
                                        const std::vector<std::string>& fixed,
                                        const std::function<bool(std::string_view module)>& loads) {
  std::vector<std::string> chosen;
  bool taken = false;
  for (const auto& choice : choices)
    if (choice.required_module && !taken && loads && loads(*choice.required_module)) {
      chosen = choice.parents;
      taken = true;
    }
  if (!taken)
    for (const auto& choice : choices)
      if (!choice.required_module) chosen = choice.parents; // `@ISA = ...` replaces: the last one stands
  for (const auto& parent : fixed)
    if (std::find(chosen.begin(), chosen.end(), parent) == chosen.end()) chosen.push_back(parent);
  return chosen;
}

} // namespace vandrel::semantic::classes
