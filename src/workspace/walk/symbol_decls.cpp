// The declaration walk. Package changes that end with a block are undone by
// a queued restore step, so the walk needs no recursion.
#include "workspace/walk/symbol_decls.hpp"

#include "base/text.hpp"
#include "semantic/symbols/name_helpers.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "workspace/walk/index_text.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace vandrel::workspace {
namespace {

using namespace parser::kinds;
using parser::Node;
using semantic::SymbolKind;
using semantic::to_byte;

struct DeclStep {
  const Node* node = nullptr; // null: restore the package
  std::optional<std::string> package;
};

class DeclWalk {
public:
  explicit DeclWalk(std::optional<std::string> package) : package_(std::move(package)) {}

  std::vector<SymbolDecl> run(const Node& root) && {
    work_.push_back(DeclStep{&root, {}});
    while (!work_.empty()) {
      DeclStep step = std::move(work_.back());
      work_.pop_back();
      if (step.node) visit(*step.node);
      else package_ = std::move(step.package);
    }
    return std::move(out_);
  }

private:
  // A name that already holds "::" names its own package.
  std::string qualify(std::string_view name) const {
    if (!package_ || name.find("::") != std::string_view::npos) return std::string(name);
    std::string q;
    q.reserve(package_->size() + 2 + name.size());
    q.append(*package_).append("::").append(name);
    return q;
  }

  void add(std::string name, std::uint8_t kind, base::ByteSpan span, std::optional<base::ByteSpan> name_span = {},
           std::optional<std::string> declarator = {}) {
    std::string qualified = qualify(name);
    add_as(std::move(name), std::move(qualified), kind, span, name_span, std::move(declarator));
  }

  // A declaration whose qualified name is given (a label, a package's own name).
  void add_as(std::string name, std::string qualified_name, std::uint8_t kind, base::ByteSpan span,
              std::optional<base::ByteSpan> name_span = {}, std::optional<std::string> declarator = {}) {
    SymbolDecl d;
    d.qualified_name = std::move(qualified_name);
    d.name = std::move(name);
    d.name_span = name_span;
    d.container = package_;
    d.declarator = std::move(declarator);
    d.span = span;
    d.kind = kind;
    out_.push_back(std::move(d));
  }

  void push(const Node& n) { work_.push_back(DeclStep{&n, {}}); }
  template <class Range> void push_each(const Range& nodes) {
    for (auto it = std::rbegin(nodes); it != std::rend(nodes); ++it) push(*it);
  }

  // One declared variable (`VariableWithAttributes` layers unwrapped); any
  // other node declares nothing.
  void variable_decl(const Node& node, base::ByteSpan span, std::string_view declarator, std::optional<std::uint8_t> kind) {
    const Node* n = &node;
    while (const auto* wrapped = n->kind.get_if<VariableWithAttributes>()) n = wrapped->variable.get();
    const auto* var = n->kind.get_if<Variable>();
    if (!var) return;
    std::uint8_t k = to_byte(SymbolKind::ScalarVariable);
    if (var->sigil == "@") k = to_byte(SymbolKind::ArrayVariable);
    else if (var->sigil == "%") k = to_byte(SymbolKind::HashVariable);
    add(var->name, kind.value_or(k), span, n->location, std::string(declarator));
  }

  // The variables of a list declaration, nested lists flattened in order.
  void variable_list_decls(const NodeList& variables, base::ByteSpan span, std::string_view declarator,
                           std::optional<std::uint8_t> kind) {
    parser::for_each_listed_variable(variables, [&](const Node& n) { variable_decl(n, span, declarator, kind); });
  }

  void visit(const Node& node) {
    const base::ByteSpan span = node.location;
    node.kind.visit([&](const auto& k) {
      using K = std::decay_t<decltype(k)>;
      if constexpr (std::is_same_v<K, Program>) {
        push_each(k.statements);
      } else if constexpr (std::is_same_v<K, Block>) {
        // A package statement in a block is in force to the block's end.
        work_.push_back(DeclStep{nullptr, package_});
        push_each(k.statements);
      } else if constexpr (std::is_same_v<K, ExpressionStatement>) {
        push(*k.expression);
      } else if constexpr (std::is_same_v<K, PhaseBlock>) {
        // `BEGIN { our $Z = 3 }` declares the package variable as one at
        // file level does.
        push(*k.block);
      } else if constexpr (std::is_same_v<K, VariableDeclaration>) {
        // `local $x` declares nothing (strict still wants `$x` declared): it
        // is a use of the package variable, which the reference walk records.
        // Taken for a declaration, a `local` in a file sorting first would
        // stand in for the `our` as the variable's definition.
        const auto [declared, initializer] = k.declared_and_initializer();
        if (k.declarator != "local") variable_decl(*declared, span, k.declarator, std::nullopt);
        if (initializer) push(*initializer);
      } else if constexpr (std::is_same_v<K, VariableListDeclaration>) {
        if (k.declarator != "local") variable_list_decls(k.variables, span, k.declarator, std::nullopt);
        if (k.initializer) push(*k.initializer);
      } else if constexpr (std::is_same_v<K, LabeledStatement>) {
        add_as(k.label, k.label, to_byte(SymbolKind::Label), span);
        push(*k.statement);
      } else if constexpr (std::is_same_v<K, Subroutine>) {
        // `sub ::top` is perl's `main::top`, wherever it stands (`sub
        // ::Foo::top` is `Foo::top`); its name is the words after the `::`.
        if (k.name && k.name->starts_with("::")) {
          auto name_span = k.name_span;
          if (name_span && name_span->end - name_span->start == k.name->size()) name_span->start += 2;
          add(semantic::main_rooted_name(*k.name), to_byte(SymbolKind::Subroutine), span, name_span);
        } else if (k.name) {
          add(*k.name, to_byte(SymbolKind::Subroutine), span, k.name_span);
        }
        push(*k.body);
      } else if constexpr (std::is_same_v<K, Method>) {
        add(k.name, to_byte(SymbolKind::Method), span);
        push(*k.body);
      } else if constexpr (std::is_same_v<K, Class>) {
        add(k.name, to_byte(SymbolKind::Class), span);
        work_.push_back(DeclStep{nullptr, package_});
        package_ = k.name;
        push(*k.body);
      } else if constexpr (std::is_same_v<K, Format>) {
        add(k.name, to_byte(SymbolKind::Format), span);
      } else if constexpr (std::is_same_v<K, Package>) {
        add_as(k.name, k.name, to_byte(SymbolKind::Package), span, k.name_span);
        if (k.block) {
          work_.push_back(DeclStep{nullptr, package_});
          push(*k.block);
        }
        package_ = k.name;
      } else if constexpr (std::is_same_v<K, Use>) {
        if (k.module == "constant") {
          for (auto& name : constant_names_from_use_args(k.args)) add(std::move(name), to_byte(SymbolKind::Constant), span);
        } else if (k.module == "Const::Fast") {
          const_fast_seen_ = true;
        } else if (k.module == "Readonly") {
          readonly_seen_ = true;
        }
      } else if constexpr (std::is_same_v<K, FunctionCall>) {
        const bool wrapper = (const_fast_seen_ && k.name == "const") || (readonly_seen_ && k.name == "Readonly");
        if (!wrapper) return;
        const std::string declarator = k.name;
        for (const Node& arg : k.args) {
          if (const auto* list = arg.kind.template get_if<VariableListDeclaration>())
            variable_list_decls(list->variables, span, declarator, to_byte(SymbolKind::Constant));
          else if (const auto* one = arg.kind.template get_if<VariableDeclaration>())
            variable_decl(*one->variable, span, declarator, to_byte(SymbolKind::Constant));
        }
      }
    });
  }

  std::optional<std::string> package_;
  bool const_fast_seen_ = false;
  bool readonly_seen_ = false;
  std::vector<DeclStep> work_;
  std::vector<SymbolDecl> out_;
};

// "qw" + optional white space + an opening bracket, closed by its match at
// the very end: the words between; nothing for any other text.
std::optional<std::vector<std::string_view>> qw_words(std::string_view text) {
  if (!text.starts_with("qw")) return std::nullopt;
  const std::string_view rest = base::trim_start(text.substr(2), base::unicode_white_space);
  if (rest.size() < 2) return std::nullopt;
  const char32_t close = base::closing_bracket(static_cast<unsigned char>(rest.front()));
  if (!close || static_cast<unsigned char>(rest.back()) != close) return std::nullopt;
  return detail::split_unicode_white_space(rest.substr(1, rest.size() - 2));
}

} // namespace

std::vector<SymbolDecl> extract_symbol_decls(const Node& root, std::optional<std::string> package) {
  return DeclWalk(std::move(package)).run(root);
}

std::vector<std::string> constant_names_from_use_args(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  std::optional<std::string> first_bare;
  int depth = 0;
  const auto add = [&](std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg == "+" || arg == ",") continue;
    if (arg == "{") {
      ++depth;
      continue;
    }
    if (arg == "}") {
      if (depth > 0) --depth;
      continue;
    }
    if (auto words = qw_words(arg)) {
      // In the list form the first word is the name and the rest its value
      // (`use constant DAYS => qw(Mon Tue)` declares DAYS); in the hash
      // form a qw list alternates keys and values.
      if (depth == 0) {
        if (!first_bare && !words->empty()) first_bare = std::string(words->front());
      } else if (depth == 1) {
        for (std::size_t w = 0; w < words->size(); w += 2) add((*words)[w]);
      }
      continue;
    }
    if (arg == "=>") continue;
    const char c = arg.front();
    if (c == '$' || c == '%' || c == '-' || c == '@' || c == '{' || c == '}') continue;
    if (depth == 1) {
      if (i + 1 < args.size() && args[i + 1] == "=>") add(arg);
    } else if (depth == 0 && !first_bare) {
      first_bare = arg;
    }
  }
  if (!names.empty()) return names;
  if (first_bare) return {*first_bare};
  return {};
}

} // namespace vandrel::workspace
