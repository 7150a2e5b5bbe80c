#include "ide/hierarchy/call_hierarchy.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include "base/line_index.hpp"
#include "lexer/builtins.hpp"
#include "parser/syntax/node.hpp"
#include "workspace/extract/generated_members.hpp"

namespace vandrel::ide::hierarchy {

namespace {

namespace k = parser::kinds;
using parser::Node;

constexpr int kNoCaller = -1;
// Inside the statement of the accessor numbered k, outside its subs:
// kPendingAccessor - k. Code there runs once, when the statement does.
constexpr int kPendingAccessor = -2;

std::string_view last_segment(std::string_view name) {
  const std::size_t cut = name.rfind("::");
  return cut == std::string_view::npos ? name : name.substr(cut + 2);
}

std::optional<std::string> package_part(std::string_view name) {
  const std::size_t cut = name.rfind("::");
  if (cut == std::string_view::npos || cut == 0) return std::nullopt;
  return std::string(name.substr(0, cut));
}

// Pre-order over every node with the package in effect (a `package NAME;`
// statement holds to the end of its block; a block package or a class for
// its body) and the innermost named sub or method around it. `visit(node,
// package, caller)` answers the caller for the node's children. A heap
// stack, so generated code of any depth walks.
template <class Visit> void walk_calls(const Node& root, Visit&& visit) {
  struct Work {
    const Node* node = nullptr; // null: leave a block, restoring `package`
    int caller = kNoCaller;
    std::string package;
  };
  std::string package = "main";
  std::vector<Work> stack{{&root, kNoCaller, {}}};
  std::vector<const Node*> children;
  while (!stack.empty()) {
    Work w = std::move(stack.back());
    stack.pop_back();
    if (!w.node) {
      package = std::move(w.package);
      continue;
    }
    const Node& node = *w.node;
    bool scoped = node.kind.is<k::Block>() || node.kind.is<k::Program>();
    if (const auto* pkg = node.kind.get_if<k::Package>()) {
      if (pkg->block) {
        stack.push_back({nullptr, kNoCaller, package});
        package = pkg->name;
        scoped = false;
      } else {
        package = pkg->name;
      }
    } else if (const auto* cls = node.kind.get_if<k::Class>()) {
      stack.push_back({nullptr, kNoCaller, package});
      package = cls->name;
      scoped = false;
    }
    if (scoped) stack.push_back({nullptr, kNoCaller, package});
    const int caller = visit(node, package, w.caller);
    children.clear();
    node.for_each_child([&](const Node& c) { children.push_back(&c); });
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, caller, {}});
  }
}

// Protocol positions of the document's byte offsets: through its line
// starts when it brings them, else through an index of its own.
class Mapper {
public:
  explicit Mapper(const CallDocument& doc) : text_(doc.text), cache_(doc.lines) {
    if (!cache_) own_.emplace(std::string(doc.text));
  }
  base::WirePosition at(std::size_t offset) const {
    const auto p = cache_ ? cache_->offset_to_position(text_, offset) : own_->offset_to_position(offset);
    return {p.line, p.column};
  }
  base::WireRange range(std::size_t start, std::size_t end) const { return {at(start), at(end)}; }

private:
  std::string_view text_;
  const base::LineStartsCache* cache_;
  std::optional<base::LineIndex> own_;
};

struct Declaration {
  const Node* node = nullptr;
  CallItem item;
  std::string package;
};

// Whether `declaration_of` makes an item of the node.
bool declares_callable(const Node& node) {
  if (const auto* sub = node.kind.get_if<k::Subroutine>()) return sub->name && !sub->name->empty();
  if (const auto* method = node.kind.get_if<k::Method>()) return !method->name.empty();
  if (const auto* phase = node.kind.get_if<k::PhaseBlock>()) return !phase->phase.empty();
  return false;
}

// The item of a named sub or method declaration, or none.
std::optional<Declaration> declaration_of(const Node& node, const std::string& package, const CallDocument& doc,
                                          const Mapper& map) {
  std::string name;
  std::optional<base::ByteSpan> name_span;
  bool signature = false;
  CallableKind kind = CallableKind::Function;
  if (const auto* sub = node.kind.get_if<k::Subroutine>()) {
    if (!sub->name || sub->name->empty()) return std::nullopt;
    name = *sub->name;
    name_span = sub->name_span;
    signature = sub->signature != nullptr;
  } else if (const auto* method = node.kind.get_if<k::Method>()) {
    if (method->name.empty()) return std::nullopt;
    name = method->name;
    name_span = method->name_span;
    signature = method->signature != nullptr;
    kind = CallableKind::Method;
  } else if (const auto* phase = node.kind.get_if<k::PhaseBlock>()) {
    // perl compiles `BEGIN {...}` and its kin as subs of that name: the
    // calls in them are theirs.
    if (phase->phase.empty()) return std::nullopt;
    name = phase->phase;
    name_span = phase->phase_span;
  } else {
    return std::nullopt;
  }
  Declaration d;
  d.node = &node;
  // `sub Foo::bar {}` belongs to Foo whatever package is in effect.
  d.package = package_part(name).value_or(package);
  d.item.name = name;
  d.item.kind = kind;
  d.item.uri = std::string(doc.uri);
  d.item.range = map.range(node.location.start, node.location.end);
  d.item.selection_range = name_span ? map.range(name_span->start, name_span->end) : d.item.range;
  if (signature) d.item.detail = "(signature)";
  d.item.package_name = d.package;
  d.item.qualified_name = name.find("::") != std::string::npos ? name : d.package + "::" + name;
  return d;
}

std::vector<Declaration> all_declarations(const CallDocument& doc, const Mapper& map) {
  std::vector<Declaration> out;
  if (!doc.tree) return out;
  walk_calls(*doc.tree, [&](const Node& node, const std::string& package, int caller) {
    if (auto d = declaration_of(node, package, doc, map)) out.push_back(std::move(*d));
    return caller;
  });
  return out;
}

// The accessor a `has` statement (or a Class::Tiny `use`) makes, by the
// statement's span: the first name it makes, in its package. perl calls
// the statement's default and builder subs from that accessor.
struct AccessorStatement {
  std::string name;
  std::string package;
  base::ByteSpan name_span;
};

std::map<std::pair<std::size_t, std::size_t>, AccessorStatement> accessor_statements(const Node& root) {
  std::vector<workspace::extract::GeneratedMemberFact> members;
  workspace::extract::walk_generated_members(root, 0, members);
  std::map<std::pair<std::size_t, std::size_t>, AccessorStatement> out;
  for (const auto& m : members) {
    const auto package = package_part(m.entity.name);
    if (!package) continue;
    out.try_emplace({m.statement.start, m.statement.end},
                    AccessorStatement{std::string(last_segment(m.entity.name)), *package, {m.anchor.start, m.anchor.end}});
  }
  return out;
}

// The first name a modifier's name list gives: `'x'`, `x`, `[qw(x y)]`,
// `['x', 'y']`, with the node that writes it.
const Node* first_name(const Node& node, std::string& name, int depth = 0) {
  if (depth > 8) return nullptr;
  if (const auto* s = node.kind.get_if<k::String>(); s && !s->value.empty()) {
    std::string_view value = s->value;
    // A quoted literal keeps its quotes in the tree; `x =>` has none.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // A name built in a loop (`around "add_${type}_modifier"`) stands as
    // written, as the outline lists it.
    if (value.empty() || value.find_first_of(" \t\n") != std::string_view::npos) return nullptr;
    name = std::string(value);
    return &node;
  }
  if (const auto* id = node.kind.get_if<k::Identifier>(); id && !id->name.empty()) {
    name = id->name;
    return &node;
  }
  if (const auto* list = node.kind.get_if<k::ArrayLiteral>(); list && !list->elements.empty())
    return first_name(list->elements.front(), name, depth + 1);
  return nullptr;
}

// `around NAME => sub { ... }` (and before, after, override, augment) in a
// package that loaded Moo, Moose, Mouse or Role::Tiny: perl runs the sub
// when NAME is called, so its calls are NAME's, as the outline lists the
// modifier under that name. Keyed like the accessors, by the call's span.
void add_modifier_statements(const Node& root, std::string_view text,
                             std::map<std::pair<std::size_t, std::size_t>, AccessorStatement>& out) {
  static constexpr std::string_view kModifiers[] = {"around", "before", "after", "override", "augment"};
  static constexpr std::string_view kSystems[] = {"Moo",        "Moo::Role",  "Mouse",     "Mouse::Role",
                                                  "Moose",      "Moose::Role", "Role::Tiny", "Role::Tiny::With"};
  if (std::none_of(std::begin(kModifiers), std::end(kModifiers),
                   [&](std::string_view m) { return text.find(m) != std::string_view::npos; }))
    return;
  std::unordered_map<std::string, bool> keywords; // package -> loaded an object system
  walk_calls(root, [&](const Node& node, const std::string& package, int caller) {
    if (const auto* use = node.kind.get_if<k::Use>()) {
      if (std::find(std::begin(kSystems), std::end(kSystems), use->module) != std::end(kSystems)) keywords[package] = true;
      return caller;
    }
    const auto* call = node.kind.get_if<k::FunctionCall>();
    if (!call || call->args.size() < 2 || !call->args.back().kind.is<k::Subroutine>()) return caller;
    if (std::find(std::begin(kModifiers), std::end(kModifiers), call->name) == std::end(kModifiers)) return caller;
    if (const auto it = keywords.find(package); it == keywords.end() || !it->second) return caller;
    std::string name;
    const Node* written = first_name(call->args.front(), name);
    if (!written) return caller;
    out.try_emplace({node.location.start, node.location.end},
                    AccessorStatement{name, package, {written->location.start, written->location.end}});
    return caller;
  });
}

// The package a method call's receiver names, where the code tells it.
struct Receivers {
  std::unordered_map<std::string, std::string> packages; // variable name -> package
  std::string current;

  std::optional<std::string> of(const Node* receiver) const {
    if (!receiver) return std::nullopt;
    if (const auto* id = receiver->kind.get_if<k::Identifier>()) {
      if (id->name == "__PACKAGE__") return current;
      if (!id->name.empty() && !lexer::is_builtin(id->name)) return id->name;
      return std::nullopt;
    }
    if (const auto* s = receiver->kind.get_if<k::String>()) {
      if (!s->interpolated && !s->value.empty()) return s->value;
      return std::nullopt;
    }
    const auto* var = receiver->kind.get_if<k::Variable>();
    if (!var || var->sigil != "$") return std::nullopt;
    if (const auto it = packages.find(var->name); it != packages.end()) return it->second;
    if (var->name == "self" || var->name == "class") return current;
    if (var->name.find("::") != std::string::npos) return var->name;
    if (!var->name.empty() && var->name[0] >= 'A' && var->name[0] <= 'Z') return var->name;
    return std::nullopt;
  }

  // `my $x = Foo::Bar::create(...)`, `my $x = Foo->new(...)`.
  void assign(const Node* target, const Node* value) {
    const auto* var = target ? target->kind.get_if<k::Variable>() : nullptr;
    if (!var || !value) return;
    std::optional<std::string> package;
    if (const auto* call = value->kind.get_if<k::FunctionCall>()) package = package_part(call->name);
    else if (const auto* mc = value->kind.get_if<k::MethodCall>(); mc && mc->method == "new") package = of(mc->object.get());
    if (package) packages[var->name] = *package;
  }
};

} // namespace

std::optional<std::string> item_package(const CallItem& item) {
  if (item.package_name) return item.package_name;
  if (item.qualified_name) return package_part(*item.qualified_name);
  return std::nullopt;
}

std::optional<CallItem> callable_at(const CallDocument& doc, std::size_t offset) {
  if (!doc.tree) return std::nullopt;
  const Mapper map(doc);
  std::optional<Declaration> declaration;
  const Node* call = nullptr;
  std::string call_package;
  walk_calls(*doc.tree, [&](const Node& node, const std::string& package, int caller) {
    if (offset < node.location.start || offset > node.location.end) return caller;
    if (node.kind.is<k::Subroutine>() || node.kind.is<k::Method>()) {
      auto d = declaration_of(node, package, doc, map);
      const auto* sub = node.kind.get_if<k::Subroutine>();
      const auto* method = node.kind.get_if<k::Method>();
      const auto span = sub ? sub->name_span : method->name_span;
      if (d && span && span->start <= offset && offset <= span->end) declaration = std::move(d);
    } else if (node.kind.is<k::FunctionCall>() || node.kind.is<k::MethodCall>()) {
      call = &node; // pre-order: a later one lies inside an earlier one
      call_package = package;
    }
    return caller;
  });
  if (declaration) return declaration->item;
  if (!call) return std::nullopt;
  CallItem item;
  item.uri = std::string(doc.uri);
  item.range = map.range(call->location.start, call->location.end);
  item.selection_range = item.range;
  if (const auto* fc = call->kind.get_if<k::FunctionCall>()) {
    item.name = fc->name;
    if (fc->name.find("::") != std::string::npos) {
      item.qualified_name = fc->name;
      item.package_name = package_part(fc->name);
    }
  } else {
    const auto& mc = *call->kind.get_if<k::MethodCall>();
    item.name = mc.method;
    item.kind = CallableKind::Method;
    Receivers receivers{{}, call_package};
    if (const auto package = receivers.of(mc.object.get())) {
      item.package_name = package;
      item.qualified_name = *package + "::" + mc.method;
    }
  }
  return item;
}

std::vector<CallItem> declarations(const CallDocument& doc) {
  const Mapper map(doc);
  std::vector<CallItem> out;
  for (auto& d : all_declarations(doc, map)) out.push_back(std::move(d.item));
  return out;
}

bool declares_at(const CallDocument& doc, std::string_view name, const base::WirePosition& start) {
  if (!doc.tree) return false;
  const std::string_view wanted = last_segment(name);
  // A declared name is written in the text.
  if (wanted.empty() || doc.text.find(wanted) == std::string_view::npos) return false;
  const Mapper map(doc);
  // The name and selection `declaration_of` gives the node.
  const auto declared_here = [&](const Node& node) {
    const std::string* declared = nullptr;
    std::optional<base::ByteSpan> span;
    if (const auto* sub = node.kind.get_if<k::Subroutine>(); sub && sub->name && !sub->name->empty()) {
      declared = &*sub->name;
      span = sub->name_span;
    } else if (const auto* method = node.kind.get_if<k::Method>(); method && !method->name.empty()) {
      declared = &method->name;
      span = method->name_span;
    } else if (const auto* phase = node.kind.get_if<k::PhaseBlock>(); phase && !phase->phase.empty()) {
      declared = &phase->phase;
      span = phase->phase_span;
    }
    return declared && last_segment(*declared) == wanted && map.at(span ? span->start : node.location.start) == start;
  };
  // First down the nodes whose span holds the position (a declaration
  // lies inside every node around it), so a long file costs a path, not a
  // walk; then, should a span not hold what it encloses, the whole tree.
  if (doc.lines) {
    const std::size_t offset = doc.lines->position_to_offset(doc.text, start.line, start.character);
    std::vector<const Node*> path{doc.tree};
    while (!path.empty()) {
      const Node* node = path.back();
      path.pop_back();
      if (declared_here(*node)) return true;
      node->for_each_child([&](const Node& c) {
        if (c.location.start <= offset && offset <= c.location.end) path.push_back(&c);
      });
    }
  }
  bool found = false;
  walk_calls(*doc.tree, [&](const Node& node, const std::string&, int caller) {
    if (!found && declared_here(node)) found = true;
    return caller;
  });
  return found;
}

std::vector<IncomingCall> incoming_calls(const CallDocument& doc, std::string_view target) {
  std::vector<IncomingCall> out;
  // Every call of the target writes its name: a text without it holds none.
  if (!doc.tree || target.empty() || doc.text.find(target) == std::string_view::npos) return out;
  const Mapper map(doc);
  // Every declaration may be a caller; only those holding a call of the
  // target become items, when their first call is found.
  struct Caller {
    const Node* node = nullptr; // none: an accessor's, made at once
    std::string package;
    std::optional<CallItem> item;
  };
  std::vector<Caller> callers;
  std::unordered_map<int, std::size_t> record_of; // caller -> its record in `out`
  auto accessors = accessor_statements(*doc.tree);
  add_modifier_statements(*doc.tree, doc.text, accessors);
  std::vector<const std::pair<const std::pair<std::size_t, std::size_t>, AccessorStatement>*> pending;
  std::unordered_map<int, int> accessor_caller; // pending accessor -> its caller
  walk_calls(*doc.tree, [&](const Node& node, const std::string& package, int caller) {
    if (declares_callable(node)) {
      callers.push_back({&node, package, std::nullopt});
      return static_cast<int>(callers.size() - 1);
    }
    if (caller == kNoCaller && !accessors.empty()) {
      if (const auto it = accessors.find({node.location.start, node.location.end}); it != accessors.end()) {
        pending.push_back(&*it);
        return kPendingAccessor - static_cast<int>(pending.size() - 1);
      }
    }
    if (caller <= kPendingAccessor) {
      const auto* sub = node.kind.get_if<k::Subroutine>();
      if (!sub || sub->name) return caller;
      auto [it, fresh] = accessor_caller.try_emplace(caller, static_cast<int>(callers.size()));
      if (fresh) {
        const auto& [span, accessor] = *pending[static_cast<std::size_t>(kPendingAccessor - caller)];
        CallItem item;
        item.name = accessor.name;
        item.kind = CallableKind::Method;
        item.uri = std::string(doc.uri);
        item.range = map.range(span.first, span.second);
        item.selection_range = accessor.name_span.start < accessor.name_span.end
                                   ? map.range(accessor.name_span.start, accessor.name_span.end)
                                   : item.range;
        item.package_name = accessor.package;
        item.qualified_name = accessor.package + "::" + accessor.name;
        callers.push_back({nullptr, {}, std::move(item)});
      }
      return it->second;
    }
    bool hit = false;
    if (const auto* fc = node.kind.get_if<k::FunctionCall>()) {
      const std::string_view name = fc->name;
      hit = name == target || (name.size() > target.size() + 2 && name.ends_with(target) &&
                               name.substr(name.size() - target.size() - 2, 2) == "::");
    } else if (const auto* mc = node.kind.get_if<k::MethodCall>()) {
      hit = mc->method == target;
    }
    if (hit && caller >= 0) {
      auto [it, fresh] = record_of.try_emplace(caller, out.size());
      if (fresh) {
        Caller& c = callers[static_cast<std::size_t>(caller)];
        if (!c.item) c.item = declaration_of(*c.node, c.package, doc, map)->item;
        out.push_back({*c.item, {}});
      }
      out[it->second].from_ranges.push_back(map.range(node.location.start, node.location.end));
    }
    return caller;
  });
  return out;
}

std::vector<OutgoingCall> outgoing_calls(const CallDocument& doc, const CallItem& item) {
  std::vector<OutgoingCall> out;
  if (!doc.tree) return out;
  const Mapper map(doc);
  const auto decls = all_declarations(doc, map);
  const Declaration* chosen = nullptr;
  for (const auto& d : decls) {
    if (d.item.name != item.name && last_segment(d.item.name) != item.name) continue;
    if (d.item.selection_range.start == item.selection_range.start) {
      chosen = &d;
      break;
    }
    if (!chosen) chosen = &d;
  }
  if (!chosen) return out;
  Receivers receivers{{}, chosen->package};
  std::unordered_map<std::string, std::size_t> record_of;
  auto record = [&](CallItem to, const Node& node) {
    const std::string key = to.qualified_name.value_or(to.name);
    auto [it, fresh] = record_of.try_emplace(key, out.size());
    if (fresh) out.push_back({std::move(to), {}, false});
    out[it->second].from_ranges.push_back(map.range(node.location.start, node.location.end));
  };
  // The body and signature of the chosen declaration; the walk's own
  // package tracking starts from the declaration's.
  walk_calls(*chosen->node, [&](const Node& node, const std::string&, int caller) {
    if (const auto* decl = node.kind.get_if<k::VariableDeclaration>()) {
      const auto [variable, initializer] = decl->declared_and_initializer();
      receivers.assign(variable, initializer);
    } else if (const auto* assign = node.kind.get_if<k::Assignment>()) {
      receivers.assign(assign->lhs.get(), assign->rhs.get());
    } else if (const auto* fc = node.kind.get_if<k::FunctionCall>()) {
      const bool qualified = fc->name.find("::") != std::string::npos;
      if (fc->name.empty() || (!qualified && lexer::is_builtin(fc->name))) return caller;
      CallItem to;
      to.name = fc->name;
      to.uri = std::string(doc.uri);
      to.range = map.range(node.location.start, node.location.end);
      to.selection_range = to.range;
      if (qualified) {
        to.qualified_name = fc->name;
        to.package_name = package_part(fc->name);
      }
      record(std::move(to), node);
    } else if (const auto* mc = node.kind.get_if<k::MethodCall>()) {
      if (mc->method.empty()) return caller;
      CallItem to;
      to.name = mc->method;
      to.kind = CallableKind::Method;
      to.uri = std::string(doc.uri);
      to.range = map.range(node.location.start, node.location.end);
      to.selection_range = to.range;
      if (const auto* var = mc->object ? mc->object->kind.get_if<k::Variable>() : nullptr) to.detail = "on $" + var->name;
      if (const auto package = receivers.of(mc->object.get())) {
        to.package_name = package;
        to.qualified_name = *package + "::" + mc->method;
      }
      record(std::move(to), node);
    }
    return caller;
  });
  // Unqualified function calls name subs of the walked sub's package.
  for (auto& call : out)
    if (call.to.kind == CallableKind::Function && !call.to.package_name) call.to.package_name = chosen->package;
  return out;
}

bool resolve_in_document(OutgoingCall& call, const CallDocument& doc) {
  if (!doc.tree) return false;
  const auto package = item_package(call.to);
  if (call.to.kind == CallableKind::Method && !package) return false;
  const std::string_view short_name = last_segment(call.to.name);
  const Mapper map(doc);
  for (auto& d : all_declarations(doc, map)) {
    if (last_segment(d.item.name) != short_name) continue;
    if (package && d.package != *package) continue;
    const CallableKind kind = call.to.kind;
    call.to = std::move(d.item);
    call.to.kind = kind;
    call.to.detail.reset();
    call.resolved = true;
    return true;
  }
  return false;
}

} // namespace vandrel::ide::hierarchy
