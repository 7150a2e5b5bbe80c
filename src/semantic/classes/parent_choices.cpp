// Parent choices: one walk over the tree as perl compiles it (`package
// NAME;` holds to the end of its block, `package NAME { }` for its block),
// keeping the innermost if/elsif/else arm and whether a sub's body is
// around each `@ISA` setting.
#include "semantic/classes/parent_choices.hpp"

#include "semantic/classes/names.hpp"
#include "semantic/classes/package_graph.hpp"
#include "parser/syntax/walk.hpp"

#include "base/text.hpp"
#include "base/white_space.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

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
      // A setting in a sub's body runs only when the sub is called, so
      // loading never sees it (CPAN::LWP::UserAgent sets @ISA in `config`):
      // its parents leave the fixed list even when nothing else chooses.
      const bool chooses = guarded.in_sub || !guarded.alternatives.empty() || guarded.cut_by_loop ||
                           (guarded.branch && guarded.branch->required_module && guarded.literal);
      if (!chooses) continue;
      if (std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.package == guarded.package; })) continue;
      PackageParentChoices& p = out.emplace_back();
      p.package = guarded.package;
      p.anchor = guarded.anchor;
      // Where the first choice perl makes at load time stands, if any.
      for (const auto& s : settings_)
        if (s.package == p.package && !s.in_sub &&
            (!s.alternatives.empty() || s.cut_by_loop || (s.branch && s.branch->required_module && s.literal))) {
          p.anchor = s.anchor;
          break;
        }
      std::vector<std::string> fixed;
      for (const auto& s : settings_) {
        if (s.package != p.package) continue;
        const bool decided = s.in_sub || s.branch || !s.alternatives.empty() || s.cut_by_loop;
        auto& list = decided ? p.decided : fixed;
        list.insert(list.end(), s.parents.begin(), s.parents.end());
        if (s.in_sub) continue;
        if (s.branch && s.literal) p.choices.push_back(ParentChoice{s.branch->required_module, s.parents});
        if (!s.branch) p.choices.insert(p.choices.end(), s.alternatives.begin(), s.alternatives.end());
        // Each name of the list in turn, the first that loads kept.
        if (!s.branch && s.cut_by_loop)
          for (const auto& name : s.parents) p.choices.push_back(ParentChoice{name, {name}});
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
    // The module whose failure to load runs this arm, when no arm runs on
    // its success (`eval { require M; ... } or do { ... }`, `eval { require
    // M }; if ($@) { ... }` without an else).
    std::optional<std::string> fails{};
  };
  struct IsaSetting {
    std::string package;
    std::vector<std::string> parents;
    bool literal = false;
    bool in_sub = false;
    std::optional<Branch> branch; // the innermost branch it stands in
    // A list decided by what loads: its values in the order perl tries
    // them, the last one the fallback no module guards.
    std::vector<ParentChoice> alternatives;
    bool cut_by_loop = false; // a later loop keeps its first name that loads
    std::size_t anchor = 0;
  };
  // A value perl computes at load time, as what it is when each module
  // loads: the alternatives in the order tried, each guarded by the module
  // it requires, the last one unguarded. Names empty: a false value.
  using Alternatives = std::vector<ParentChoice>;

  void list(const NodeList& statements, std::string package, int depth) {
    std::optional<std::string> evaluated; // the module the statement before requires in an eval
    for (const auto& statement : statements) {
      if (const auto* p = statement.kind.get_if<Package>()) {
        if (p->block) node(*p->block, p->name, depth + 1);
        else package = p->name;
        evaluated.reset();
        continue;
      }
      after_eval_ = evaluated;
      node(statement, package, depth + 1);
      after_eval_.reset();
      evaluated = eval_required(statement);
    }
  }

  // `eval 'require M';`, `eval "require M"` or `eval { require M }` as a
  // statement, or as the last one of a bare block (`{ local
  // $SIG{__DIE__}; eval { require M } }`): M, whose failure `$@` then tells.
  static std::optional<std::string> eval_required(const Node& statement) {
    const Node* e = &statement;
    if (const auto* block = e->kind.get_if<Block>(); block && !block->statements.empty()) e = &block->statements.back();
    if (const auto* es = e->kind.get_if<ExpressionStatement>(); es && es->expression) e = es->expression.get();
    if (const auto module = required_in(*e)) return module;
    const auto* eval = e->kind.get_if<Eval>();
    const auto* text = eval && eval->block ? eval->block->kind.get_if<String>() : nullptr;
    if (!text || text->value.size() < 2) return std::nullopt;
    std::string_view code = std::string_view(text->value).substr(1, text->value.size() - 2);
    if (!code.starts_with("require ")) return std::nullopt;
    code.remove_prefix(8);
    while (!code.empty() && (code.back() == ';' || code.back() == ' ')) code.remove_suffix(1);
    if (!plain_name(code) || code.find('$') != std::string_view::npos) return std::nullopt;
    return std::string(code);
  }

  static bool is_eval_error(const Node& condition) {
    const auto* v = unwrapped(&condition)->kind.get_if<Variable>();
    return v && v->sigil == "$" && v->name == "@";
  }

  void node(const Node& n, const std::string& package, int depth) {
    if (depth > kMaxDepth) return;
    if (const auto* b = n.kind.get_if<Block>()) {
      list(b->statements, package, depth);
      return;
    }
    // `local @ISA = ...` lasts until its block ends: no parent.
    if (const auto* d = n.kind.get_if<VariableDeclaration>(); d && d->declarator == "local") {
      const auto* v = d->declared_and_initializer().first;
      if (const auto* var = v ? v->kind.get_if<Variable>() : nullptr; var && var->sigil == "@" && isa_name(var->name))
        return;
    }
    // `eval { require M; ... } or do { ... }`: the right side runs when M
    // fails to load.
    if (const auto* b = n.kind.get_if<Binary>(); b && (b->op == "or" || b->op == "||") && b->left && b->right)
      if (const auto module = required_in(*b->left)) {
        node(*b->left, package, depth + 1);
        branches_.push_back(Branch{std::nullopt, module});
        node(*b->right, package, depth + 1);
        branches_.pop_back();
        return;
      }
    isa_setting(n, package);
    isa_push(n, package);
    isa_list_in_sub(n, package);
    parent_use(n, package);
    scalar_setting(n);
    if (const auto* loop = n.kind.get_if<Foreach>()) isa_loop(n, *loop, package);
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
    // `eval 'require M'; if ($@) { fallback } else { M loaded }`.
    std::optional<std::string> loaded_else, loaded_then;
    if (after_eval_ && branch.condition && is_eval_error(*branch.condition))
      (unless ? loaded_then : loaded_else) = after_eval_;
    after_eval_.reset();
    // An arm that runs only when a module fails to load, with no arm for
    // its success: `if ($@)` after the eval, `unless (eval { require M })`
    // (read as `if (!eval { ... })`).
    std::optional<std::string> fails;
    if (!branch.else_branch && branch.elsif_branches.empty()) {
      if (loaded_else) fails = loaded_else;
      else if (const auto* negation = branch.condition ? branch.condition->kind.get_if<Unary>() : nullptr;
               negation && (negation->op == "!" || negation->op == "not") && negation->operand)
        fails = required_in(*negation->operand);
    }
    const auto arm = [&](const Node* condition, const Node* body, const std::optional<std::string>& loaded) {
      if (condition) node(*condition, package, depth + 1);
      if (!body) return;
      if (condition == branch.condition.get() && fails) {
        branches_.push_back(Branch{std::nullopt, fails});
        node(*body, package, depth + 1);
        branches_.pop_back();
        return;
      }
      branches_.push_back(Branch{loaded ? loaded : condition && !unless ? required_in(*condition) : std::nullopt});
      node(*body, package, depth + 1);
      branches_.pop_back();
    };
    arm(branch.condition.get(), branch.then_branch.get(), loaded_then);
    for (const auto& [condition, body] : branch.elsif_branches) arm(&condition, &body, std::nullopt);
    arm(nullptr, branch.else_branch.get(), loaded_else);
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

  // The variable and value of `X = ...`, `my X = ...` and `our X = ...`.
  static std::pair<const Variable*, const Node*> assigned(const Node& n) {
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
    return {v, v ? value : nullptr};
  }

  static bool isa_name(std::string_view name) { return name == "ISA" || name.ends_with("::ISA"); }
  static std::string isa_package(std::string_view name, const std::string& package) {
    return name == "ISA" ? package : std::string(name.substr(0, name.size() - 5));
  }

  // `@ISA = ...` and `our @ISA = ...`.
  void isa_setting(const Node& n, const std::string& package) {
    const auto [v, value] = assigned(n);
    if (!v || v->sigil != "@" || !isa_name(v->name)) return;
    IsaSetting setting;
    setting.package = isa_package(v->name, package);
    setting.anchor = n.location.start;
    setting.literal = literal_names(*value, setting.parents);
    setting.in_sub = in_sub_ > 0;
    if (!branches_.empty()) setting.branch = branches_.back();
    success_choice(setting);
    if (!setting.literal && !setting.in_sub && !setting.branch)
      if (const auto alternatives = evaluate(*value, 0)) {
        // A list whose scalars hold one known value is that value: one
        // alternative, no module guarding it.
        setting.parents.clear();
        for (const auto& a : *alternatives)
          for (const auto& name : a.parents)
            if (std::find(setting.parents.begin(), setting.parents.end(), name) == setting.parents.end())
              setting.parents.push_back(name);
        setting.alternatives = *alternatives;
      }
    settings_.push_back(std::move(setting));
  }

  // `push @ISA, ...` in a sub's body: run only when called; in an arm run
  // when a module fails to load: only then. (Elsewhere the package graph
  // and the class models read it as a fixed parent.)
  void isa_push(const Node& n, const std::string& package) {
    const auto* call = n.kind.get_if<FunctionCall>();
    const bool on_failure = !branches_.empty() && branches_.back().fails;
    if ((in_sub_ == 0 && !on_failure) || !call || call->name != "push" || call->args.empty()) return;
    const auto* v = call->args.front().kind.get_if<Variable>();
    if (!v || v->sigil != "@" || !isa_name(v->name)) return;
    IsaSetting setting;
    setting.package = isa_package(v->name, package);
    setting.anchor = n.location.start;
    setting.in_sub = in_sub_ > 0;
    setting.literal = true;
    if (!branches_.empty()) setting.branch = branches_.back();
    for (std::size_t i = 1; i < call->args.size(); ++i)
      setting.literal = literal_names(call->args[i], setting.parents) && setting.literal;
    success_choice(setting);
    settings_.push_back(std::move(setting));
  }

  // A setting run only when a module fails to load: what loading that
  // module leaves is a choice of its own, ahead of it, that names nothing.
  void success_choice(const IsaSetting& setting) {
    if (setting.in_sub || !setting.branch || !setting.branch->fails) return;
    IsaSetting success;
    success.package = setting.package;
    success.anchor = setting.anchor;
    success.literal = true;
    success.branch = Branch{setting.branch->fails};
    settings_.push_back(std::move(success));
  }

  // `our ($x, @ISA) = (...)` and `(..., @ISA) = (...)` in a sub's body.
  void isa_list_in_sub(const Node& n, const std::string& package) {
    if (in_sub_ == 0) return;
    const std::vector<Node>* targets = nullptr;
    const Node* value = nullptr;
    bool lexical = false;
    if (const auto* list = n.kind.get_if<VariableListDeclaration>(); list && list->initializer) {
      targets = &list->variables;
      value = list->initializer.get();
      lexical = list->declarator == "my" || list->declarator == "state";
    } else if (const auto* a = n.kind.get_if<Assignment>(); a && a->lhs && a->rhs) {
      if (const auto* lhs = a->lhs->kind.get_if<ArrayLiteral>()) targets = &lhs->elements;
      value = a->rhs.get();
    }
    if (!targets) return;
    for (const Node* share : list_assignment_values(*targets, *value, "ISA", lexical)) {
      IsaSetting setting;
      setting.package = package;
      setting.anchor = n.location.start;
      setting.in_sub = true;
      literal_names(*share, setting.parents);
      settings_.push_back(std::move(setting));
    }
  }

  // `use parent` and `use base` run as the file compiles, wherever they
  // stand: their classes are fixed parents.
  void parent_use(const Node& n, const std::string& package) {
    const auto* use = n.kind.get_if<Use>();
    if (!use || (use->module != "parent" && use->module != "base")) return;
    IsaSetting setting;
    setting.package = package;
    setting.anchor = n.location.start;
    for (const auto& arg : use->args) {
      const std::string_view t = base::trim(arg, base::unicode_white_space);
      if (t.empty() || t[0] == '-') continue;
      for (auto& name : ExtractorState::expand_arg_to_names(t)) setting.parents.push_back(std::move(name));
    }
    if (!setting.parents.empty()) settings_.push_back(std::move(setting));
  }

  // A scalar or array assigned where it always runs (outside subs and
  // branches) holds what that value is; assigned anywhere else, unknown.
  void scalar_setting(const Node& n) {
    auto [v, value] = assigned(n);
    bool defaulted = false;
    // `$Pod::Usage::Formatter ||= 'Pod::Text'` on a scalar this file has
    // not set: the default, as perl loads the file on its own.
    if (const auto* a = n.kind.get_if<Assignment>(); !v && a && a->op == "||=" && a->lhs && a->rhs)
      if (const auto* target = a->lhs->kind.get_if<Variable>()) {
        v = target;
        value = a->rhs.get();
        defaulted = true;
      }
    if (const auto* d = n.kind.get_if<VariableDeclaration>(); !v && d && !d->initializer && d->declarator != "our")
      if (const auto* declared = d->variable ? d->variable->kind.get_if<Variable>() : nullptr)
        if (declared->sigil == "$" || declared->sigil == "@") {
          const std::string key = declared->sigil + declared->name;
          scalars_.erase(key); // `my $x;` is undef again
          unknown_scalars_.insert(key);
          return;
        }
    if (!v || (v->sigil != "$" && v->sigil != "@") || (v->sigil == "@" && isa_name(v->name))) return;
    const std::string key = v->sigil + v->name;
    std::optional<Alternatives> known;
    const bool untouched = !scalars_.contains(key) && !unknown_scalars_.contains(key);
    if (in_sub_ == 0 && branches_.empty() && (!defaulted || untouched)) known = evaluate(*value, 0);
    // A list in a scalar is its last element: not followed.
    if (known && v->sigil == "$" && std::any_of(known->begin(), known->end(), [](const auto& a) { return a.parents.size() > 1; }))
      known.reset();
    if (known) {
      scalars_[key] = std::move(*known);
      unknown_scalars_.erase(key);
    } else if (!defaulted || !scalars_.contains(key)) {
      scalars_.erase(key);
      unknown_scalars_.insert(key);
    }
  }

  // A loop that keeps the first name of a list that loads: `for $mod
  // (@ISA) { if (eval "require $mod") { @ISA = ($mod); ... } }` over the
  // package's latest literal list (AnyDBM_File), or over a literal list
  // with `eval "require $class"; if ($@) { ... } else { @ISA = ($class);
  // last }` (Pod::Simple::Transcode).
  void isa_loop(const Node& n, const Foreach& loop, const std::string& package) {
    if (in_sub_ > 0 || !branches_.empty() || !loop.list) return;
    const Node* var = loop.variable.get();
    if (const auto* d = var ? var->kind.get_if<VariableDeclaration>() : nullptr) var = d->variable.get();
    const auto* each = var ? var->kind.get_if<Variable>() : nullptr;
    const auto* body = loop.body ? parser::statements_of(*loop.body) : nullptr;
    if (!each || each->sigil != "$" || !body) return;
    const auto* over_isa = loop.list->kind.get_if<Variable>();
    if (over_isa && (over_isa->sigil != "@" || !isa_name(over_isa->name))) return;
    std::vector<std::string> names;
    if (!over_isa) {
      // The literal list; an empty name is no class.
      const auto* list = loop.list->kind.get_if<ArrayLiteral>();
      if (!list) return;
      for (const Node& element : list->elements) {
        const auto* text = element.kind.get_if<String>();
        if (text && (text->value == "''" || text->value == "\"\"")) continue;
        if (!literal_names(element, names)) return;
      }
    }
    // The package whose @ISA the body sets to the loop's variable once it loads.
    std::optional<std::string> owner;
    const auto sets_isa = [&](const Node* block) {
      const auto* statements = block ? parser::statements_of(*block) : nullptr;
      if (!statements) return;
      for (const Node& inner : *statements) {
        const Node* s = &inner;
        if (const auto* es = s->kind.get_if<ExpressionStatement>(); es && es->expression) s = es->expression.get();
        const auto [target, value] = assigned(*s);
        if (target && target->sigil == "@" && isa_name(target->name) && is_scalar(*value, each->name))
          owner = isa_package(target->name, package);
      }
    };
    for (std::size_t i = 0; i < body->size() && !owner; ++i) {
      const auto* branch = (*body)[i].kind.get_if<If>();
      if (!branch || !branch->condition) continue;
      const bool unless = branch->keyword && *branch->keyword == "unless";
      if (!unless && requires_variable(*branch->condition, each->name)) {
        sets_isa(branch->then_branch.get());
      } else if (i > 0 && is_eval_error(*branch->condition) && requires_variable((*body)[i - 1], each->name)) {
        sets_isa(unless ? branch->then_branch.get() : branch->else_branch ? branch->else_branch.get() : nullptr);
      }
    }
    if (!owner || (over_isa && isa_package(over_isa->name, package) != *owner)) return;
    if (over_isa) {
      for (auto it = settings_.rbegin(); it != settings_.rend(); ++it)
        if (it->package == *owner && !it->in_sub && !it->branch && it->literal) {
          it->cut_by_loop = true;
          return;
        }
      return;
    }
    IsaSetting setting;
    setting.package = *owner;
    setting.parents = std::move(names);
    setting.literal = true;
    setting.cut_by_loop = true;
    setting.anchor = n.location.start;
    settings_.push_back(std::move(setting));
  }

  static const Node* unwrapped(const Node* n) {
    while (n) {
      const auto* parens = n->kind.get_if<ArrayLiteral>();
      if (!parens || parens->elements.size() != 1) break;
      n = &parens->elements.front();
    }
    return n;
  }

  static bool is_scalar(const Node& n, std::string_view name) {
    const auto* v = unwrapped(&n)->kind.get_if<Variable>();
    return v && v->sigil == "$" && v->name == name;
  }

  // `eval "require $mod"`, as a condition or a statement.
  static bool requires_variable(const Node& condition, std::string_view name) {
    const Node* c = &condition;
    if (const auto* es = c->kind.get_if<ExpressionStatement>(); es && es->expression) c = es->expression.get();
    const auto* eval = unwrapped(c)->kind.get_if<Eval>();
    const auto* text = eval && eval->block ? eval->block->kind.get_if<String>() : nullptr;
    if (!text) return false;
    std::string_view code = text->value;
    if (code.size() < 2 || code.front() != '"' || code.back() != '"') return false;
    code = code.substr(1, code.size() - 2);
    while (!code.empty() && (code.back() == ';' || code.back() == ' ')) code.remove_suffix(1);
    const std::string wanted = "require $" + std::string(name);
    return code == wanted || code == "require ${" + std::string(name) + "}";
  }

  // The value of an expression as perl computes it at load time, or none
  // when anything in it is not followed: names, quoted or `qw`; scalars
  // known above; `eval { require M; ... } && NAME`; `||`, `?:` and lists.
  std::optional<Alternatives> evaluate(const Node& n, int depth) const {
    if (depth > 32) return std::nullopt;
    if (const auto* list = n.kind.get_if<ArrayLiteral>()) {
      Alternatives out{ParentChoice{}};
      for (const Node& element : list->elements) {
        auto part = evaluate(element, depth + 1);
        if (!part) return std::nullopt;
        if (part->size() > 1 && out.size() > 1) return std::nullopt; // two choices at once: not followed
        if (part->size() > 1) {
          Alternatives grown;
          for (const auto& alternative : *part) {
            ParentChoice c = out.front();
            c.required_module = alternative.required_module;
            c.parents.insert(c.parents.end(), alternative.parents.begin(), alternative.parents.end());
            grown.push_back(std::move(c));
          }
          out = std::move(grown);
        } else {
          for (auto& c : out) c.parents.insert(c.parents.end(), part->front().parents.begin(), part->front().parents.end());
        }
      }
      return out;
    }
    if (const auto* v = n.kind.get_if<Variable>()) {
      const auto it = scalars_.find(v->sigil + v->name);
      if (it == scalars_.end()) return std::nullopt;
      return it->second;
    }
    if (const auto* b = n.kind.get_if<Binary>(); b && b->left && b->right) {
      if (b->op == "&&" || b->op == "and") {
        const auto module = required_in(*b->left);
        const auto value = evaluate(*b->right, depth + 1);
        if (!module || !value || value->size() != 1 || value->front().parents.empty()) return std::nullopt;
        return Alternatives{ParentChoice{module, value->front().parents}, ParentChoice{}};
      }
      if (b->op == "||" || b->op == "or") {
        const auto left = evaluate(*b->left, depth + 1);
        if (!left) return std::nullopt;
        Alternatives out;
        for (const auto& alternative : *left) {
          if (alternative.required_module) {
            if (alternative.parents.empty()) return std::nullopt;
            out.push_back(alternative);
            continue;
          }
          if (!alternative.parents.empty()) {
            out.push_back(alternative);
            return out;
          }
          const auto right = evaluate(*b->right, depth + 1);
          if (!right) return std::nullopt;
          out.insert(out.end(), right->begin(), right->end());
          return out;
        }
        return std::nullopt;
      }
      return std::nullopt;
    }
    if (const auto* t = n.kind.get_if<Ternary>(); t && t->condition && t->then_expr && t->else_expr) {
      const auto condition = evaluate(*t->condition, depth + 1);
      const auto then = evaluate(*t->then_expr, depth + 1);
      const auto otherwise = evaluate(*t->else_expr, depth + 1);
      if (!condition || !then || !otherwise || otherwise->size() != 1) return std::nullopt;
      Alternatives out;
      for (const auto& alternative : *condition) {
        if (alternative.parents.empty()) {
          if (alternative.required_module) return std::nullopt;
          out.push_back(ParentChoice{std::nullopt, otherwise->front().parents});
          continue;
        }
        // The branch's value when this alternative holds: the one guarded
        // the same way, else a value that holds always.
        const ParentChoice* same = nullptr;
        for (const auto& v : *then)
          if (v.required_module == alternative.required_module) same = &v;
        if (!same && then->size() == 1 && !then->front().required_module) same = &then->front();
        if (!same) return std::nullopt;
        out.push_back(ParentChoice{alternative.required_module, same->parents});
      }
      return out;
    }
    std::vector<std::string> names;
    if (literal_names(n, names)) return Alternatives{ParentChoice{std::nullopt, std::move(names)}};
    return std::nullopt;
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
  std::unordered_map<std::string, Alternatives> scalars_;
  std::unordered_set<std::string> unknown_scalars_; // assigned where the walk cannot follow
  std::optional<std::string> after_eval_; // the module an eval before this statement requires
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

namespace {

// Whether a sub's body binds globs of its package to the subs of the class
// its first argument names: `*$_ = \&{"${package}::$_"}` (Ref::Util's
// `_install_aliases`), the argument taken by `my ($package) = @_` or
// `my $package = shift`.
bool aliases_subs_of_argument(const Subroutine& sub) {
  const auto* statements = sub.body ? parser::statements_of(*sub.body) : nullptr;
  if (!statements || statements->empty()) return false;
  const Variable* v = nullptr;
  const Node* initializer = nullptr;
  if (const auto* d = statements->front().kind.get_if<VariableDeclaration>(); d && d->declarator == "my") {
    const auto declared = d->declared_and_initializer();
    v = declared.first ? declared.first->kind.get_if<Variable>() : nullptr;
    initializer = declared.second;
  } else if (const auto* l = statements->front().kind.get_if<VariableListDeclaration>();
             l && l->declarator == "my" && !l->variables.empty()) {
    v = l->variables.front().kind.get_if<Variable>();
    initializer = l->initializer.get();
  }
  std::string parameter;
  {
    const auto* from = initializer ? initializer->kind.get_if<Variable>() : nullptr;
    const auto* shifted = initializer ? initializer->kind.get_if<FunctionCall>() : nullptr;
    if (v && v->sigil == "$" && ((from && from->sigil == "@" && from->name == "_") ||
                                 (shifted && shifted->name == "shift" && shifted->args.empty())))
      parameter = v->name;
  }
  if (parameter.empty()) return false;
  const std::string braced = "${" + parameter + "}::", escaped = "$" + parameter + "\\::";
  bool binds = false;
  parser::walk(*sub.body, [&](const Node& n) {
    if (binds || n.kind.is<Subroutine>()) return parser::Walk::Skip;
    const auto* a = n.kind.get_if<Assignment>();
    const auto* star = a && a->op == "=" && a->lhs ? a->lhs->kind.get_if<Unary>() : nullptr;
    const bool glob = (star && star->op == "*") || (a && a->op == "=" && a->lhs && a->lhs->kind.is<Typeglob>());
    const auto* ref = glob && a->rhs ? a->rhs->kind.get_if<Unary>() : nullptr;
    const auto* code = ref && ref->op == "\\" && ref->operand ? ref->operand->kind.get_if<Unary>() : nullptr;
    const auto* text = code && code->op == "&{}" && code->operand ? code->operand->kind.get_if<String>() : nullptr;
    if (text && text->interpolated && text->value.size() > 1 &&
        (std::string_view(text->value).substr(1).starts_with(braced) ||
         std::string_view(text->value).substr(1).starts_with(escaped)))
      binds = true;
    return parser::Walk::Continue;
  });
  return binds;
}

} // namespace

std::vector<std::string> computed_import_sources(const parser::Node& root, std::string_view name) {
  std::unordered_map<std::string, const Subroutine*> subs;     // named subs of the file
  std::unordered_map<std::string, std::string> chosen_by;       // `$X = f()` outside subs: X -> f
  std::vector<std::string> importers;                           // `$X->import(... NAME ...)`: X
  std::vector<std::pair<std::string, std::string>> aliasing;    // `f('Class')` outside subs: f, Class
  std::unordered_map<std::string, std::vector<std::string>> lists; // `my @X = qw(...)` outside subs
  std::vector<std::string> implemented;                          // Module::Implementation's choices
  std::string package = "main";
  parser::walk(root, [&](const Node& n) {
    if (const auto* sub = n.kind.get_if<Subroutine>()) {
      if (sub->name) subs.emplace(*sub->name, sub);
      return parser::Walk::Skip; // a body runs when called, not as the file loads
    }
    if (const auto* p = n.kind.get_if<Package>(); p && !p->block) package = p->name;
    if (const auto* d = n.kind.get_if<VariableDeclaration>()) {
      const auto [variable, initializer] = d->declared_and_initializer();
      const auto* v = variable ? variable->kind.get_if<Variable>() : nullptr;
      if (v && v->sigil == "@" && initializer) lists[v->name] = collect_symbol_names(*initializer);
    }
    // `Module::Implementation::build_loader_sub(implementations => ['XS',
    // 'PP'], symbols => [...])`: the symbols come from the first of
    // PACKAGE::XS, PACKAGE::PP that loads (List::SomeUtils, Class::Load).
    if (const auto* f = n.kind.get_if<FunctionCall>(); f && f->name == "Module::Implementation::build_loader_sub") {
      std::vector<std::string> implementations;
      bool names_it = false;
      for (std::size_t i = 0; i + 1 < f->args.size(); i += 2) {
        const auto* key = f->args[i].kind.get_if<String>();
        const auto word = key ? normalize_symbol_name(key->value) : std::nullopt;
        if (!word) continue;
        const Node& value = f->args[i + 1];
        if (*word == "implementations") implementations = collect_symbol_names(value);
        if (*word != "symbols") continue;
        std::vector<std::string> symbols = collect_symbol_names(value);
        if (const auto* r = value.kind.get_if<Unary>(); r && r->op == "\\" && r->operand)
          if (const auto* v = r->operand->kind.get_if<Variable>(); v && v->sigil == "@")
            if (const auto it = lists.find(v->name); it != lists.end()) symbols = it->second;
        names_it = std::find(symbols.begin(), symbols.end(), name) != symbols.end();
      }
      if (names_it)
        for (const std::string& implementation : implementations) implemented.push_back(package + "::" + implementation);
    }
    if (const auto* f = n.kind.get_if<FunctionCall>(); f && f->args.size() == 1)
      if (const auto* s = f->args.front().kind.get_if<String>(); s && !s->interpolated)
        if (auto cls = normalize_symbol_name(s->value); cls && is_package_name(*cls))
          aliasing.emplace_back(f->name, std::move(*cls));
    const auto call_of = [](const Node* value) -> const FunctionCall* {
      const auto* f = value ? value->kind.get_if<FunctionCall>() : nullptr;
      return f && f->args.empty() ? f : nullptr;
    };
    if (const auto* d = n.kind.get_if<VariableDeclaration>()) {
      const auto [variable, initializer] = d->declared_and_initializer();
      const auto* v = variable ? variable->kind.get_if<Variable>() : nullptr;
      if (const auto* f = call_of(initializer); v && v->sigil == "$" && f) chosen_by[v->name] = f->name;
    } else if (const auto* a = n.kind.get_if<Assignment>(); a && a->op == "=" && a->lhs) {
      const auto* v = a->lhs->kind.get_if<Variable>();
      if (const auto* f = call_of(a->rhs.get()); v && v->sigil == "$" && f) chosen_by[v->name] = f->name;
    } else if (const auto* m = n.kind.get_if<MethodCall>(); m && m->method == "import" && m->object) {
      const auto* v = m->object->kind.get_if<Variable>();
      bool names_it = false;
      for (const Node& arg : m->args)
        for (const std::string& word : collect_symbol_names(arg)) names_it = names_it || word == name;
      if (v && v->sigil == "$" && names_it) importers.push_back(v->name);
    }
    return parser::Walk::Continue;
  });
  std::vector<std::string> out;
  const auto add = [&out](std::string cls) {
    if (std::find(out.begin(), out.end(), cls) == out.end()) out.push_back(std::move(cls));
  };
  // A sub called as the file loads that binds the globs of its package to
  // a class's subs: perl's sub is that class's, of the first call that runs
  // (Ref::Util: `if (eval { require Ref::Util::XS; 1 }) {
  // _install_aliases('Ref::Util::XS') } else { require Ref::Util::PP;
  // _install_aliases('Ref::Util::PP') }`), the first whose module loads.
  for (auto& [function, cls] : aliasing)
    if (const auto sub = subs.find(function); sub != subs.end() && aliases_subs_of_argument(*sub->second))
      add(std::move(cls));
  for (std::string& cls : implemented) add(std::move(cls));
  for (const std::string& variable : importers) {
    const auto by = chosen_by.find(variable);
    const auto sub = by == chosen_by.end() ? subs.end() : subs.find(by->second);
    if (sub == subs.end() || !sub->second->body) continue;
    parser::walk(*sub->second->body, [&](const Node& n) {
      if (n.kind.is<Subroutine>()) return parser::Walk::Skip;
      if (const auto* r = n.kind.get_if<Return>(); r && r->value)
        if (const auto* s = r->value->kind.get_if<String>())
          if (auto cls = normalize_symbol_name(s->value); cls && is_package_name(*cls)) add(std::move(*cls));
      return parser::Walk::Continue;
    });
  }
  return out;
}

} // namespace vandrel::semantic::classes
