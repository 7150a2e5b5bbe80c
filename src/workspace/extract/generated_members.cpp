// The generated-member walk. The walk context (package, framework flag) is
// saved at every block and restored when the block ends, so a package
// statement inside a block does not leak out of it.
#include "workspace/extract/generated_members.hpp"

#include "base/text.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/classes/names.hpp"
#include "workspace/extract/text_util.hpp"
#include "workspace/facts/identity.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace vandrel::workspace::extract {
namespace {

using namespace parser::kinds;
using facts::Confidence;
using facts::Provenance;
using parser::Node;

// A name with the byte span of the node it was written in. Names from one `qw(a b)` share the span
// of the whole list.
struct NameCandidate {
  std::string name;
  std::size_t start = 0, end = 0;
};

// Strips white space, single quotes, double quotes and white space again, in that order, so
// `'size'` becomes `size`. Text with nothing left gives no name, which lets callers read `front()`
// of a result without a check.
std::optional<std::string> normalize_symbol_name(std::string_view text) {
  auto s = base::trim(text, base::unicode_white_space);
  s = base::trim(s, '\'');
  s = base::trim(s, '"');
  s = base::trim(s, base::unicode_white_space);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

// Accepts a leading `+`, then requires a plain ASCII identifier: `+size` gives `size`, while
// `Foo::bar` and `2x` give nothing.
std::optional<std::string> normalize_class_tiny_attribute_name(std::string_view text) {
  auto s = base::trim(text, base::unicode_white_space);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto n = normalize_symbol_name(s);
  if (!n) return std::nullopt;
  if (!(is_ascii_alpha(n->front()) || n->front() == '_')) return std::nullopt;
  for (const char c : *n)
    if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '_')) return std::nullopt;
  return n;
}

void collect_name_candidates(const Node& node, std::vector<NameCandidate>& out) {
  parser::for_each_list_item(node, [&](const Node& n) {
    const std::string* text = nullptr;
    if (const auto* s = n.kind.get_if<String>()) text = &s->value;
    else if (const auto* id = n.kind.get_if<Identifier>()) text = &id->name;
    if (text)
      for (auto& name : expand_symbol_list(*text)) out.push_back({std::move(name), n.location.start, n.location.end});
    return true;
  });
}

// What holds at the current point of the walk. It is copied whole when saved, so a field added
// here is restored at block ends too, but a package statement resets just the fields it lists. An
// absent `package` means `main`.
struct Context {
  std::optional<std::string> package;
  bool framework = false;
  bool mojo = false; // Mojo::Base's `has`: names first, then a default
  bool class_accessor = false; // a Class::Accessor subclass: `mk_accessors` makes methods
  std::string_view has_word; // a word an imported module installs that declares as `has` does
  bool aliases = false; // MooseX::Aliases: `alias(NEW, OLD)` makes the method NEW
  std::vector<semantic::classes::LoopNames> loops; // enclosing `foreach` loops, innermost last
};

// Walks the tree with an explicit stack instead of recursion, so deep nesting does not use up the
// call stack. `visit` changes the context, calls the emitters and pushes further work; the
// emitters end in `push_member`.
class MemberWalk {
public:
  MemberWalk(facts::FileId file, std::vector<GeneratedMemberFact>& out) : file_(file), out_(out) {}

  void run(const Node& root) {
    // Work items: a node to visit, or a context to restore when a block ends.
    work_.push_back({&root, {}});
    while (!work_.empty()) {
      // The stack is last in, first out: a restore item pushed before a block's contents is
      // reached after all of them. The item is moved out before the pop, since `visit` may push
      // and reallocate the vector.
      Item item = std::move(work_.back());
      work_.pop_back();
      if (!item.node) ctx_ = std::move(*item.restore);
      else visit(*item.node);
    }
  }

private:
  // Holds either a node or a context. A null node means `restore` must be set, because `run`
  // dereferences it without a check.
  struct Item {
    const Node* node = nullptr;
    std::optional<Context> restore;
  };

  std::string package() const { return ctx_.package.value_or("main"); }

  // Takes the statement span from `statement_`, so an emitter must set that field before it calls
  // this overload.
  void push_member(const std::string& pkg, std::string_view member, std::size_t start, std::size_t end) {
    push_member(pkg, member, start, end, statement_);
  }

  void push_member(const std::string& pkg, std::string_view member, std::size_t start, std::size_t end,
                   base::ByteSpan statement) {
    if (member.empty()) return;
    std::string qualified = pkg + "::" + std::string(member);
    const auto s32 = static_cast<std::uint32_t>(std::min<std::size_t>(start, UINT32_MAX));
    const auto e32 = static_cast<std::uint32_t>(std::min<std::size_t>(end, UINT32_MAX));
    // The same qualified name at the same span is kept once: `has x => (writer => 'x')` asks for
    // `x` as accessor and as writer but adds one fact. The search covers everything in the
    // caller's vector, including facts that were there before this walk.
    for (const auto& m : out_)
      if (m.entity.name == qualified && m.anchor.start == s32 && m.anchor.end == e32) return;
    GeneratedMemberFact f;
    // The ids are made from the unclamped start, whereas the stored span is capped to 32 bits.
    f.anchor.id = facts::generated_member_anchor_id(file_, start, pkg, member);
    f.anchor.file = file_;
    f.anchor.start = s32;
    f.anchor.end = e32;
    f.anchor.confidence = Confidence::Medium;
    f.anchor.provenance = Provenance::FrameworkSynthesis;
    f.entity.anchor = f.anchor.id;
    f.entity.name = std::move(qualified);
    f.entity.id = facts::generated_member_entity_id(file_, start, pkg, member);
    f.entity.confidence = Confidence::Medium;
    f.entity.provenance = Provenance::FrameworkSynthesis;
    f.entity.kind = facts::EntityKind::GeneratedMember;
    f.statement = statement;
    out_.push_back(std::move(f));
  }

  // The names a `has` declares, each with the span its definition shows: a
  // literal name its own, a loop variable's names the `has` statement.
  std::vector<NameCandidate> has_names(const Node& names, base::ByteSpan statement) const {
    std::vector<NameCandidate> out;
    // `has $_` or `has $name` takes its names from the enclosing loops. Outside a loop that
    // supplies the variable there is no literal name to report.
    if (const auto* v = names.kind.get_if<parser::kinds::Variable>(); v && v->sigil == "$") {
      for (auto& name : semantic::classes::names_in_loops(names, ctx_.loops))
        out.push_back({std::move(name), statement.start, statement.end});
      return out;
    }
    collect_name_candidates(names, out);
    // An interpolated name is computed: no name we could know.
    std::erase_if(out, [](const NameCandidate& c) { return c.name.find_first_of("$@") != std::string::npos; });
    return out;
  }

  // Turns the names and options of one `has` call into members. `options` is null for Mojo::Base,
  // where each name gives just its accessor.
  void emit_members_for_names(const std::vector<NameCandidate>& candidates, const parser::kinds::NodePairs* options) {
    const std::string pkg = package();
    // Maps an option's name to its value as text. A repeated option keeps its last value, while
    // the names under `handles` and `alias` add up over repeats.
    std::map<std::string, std::string> opts;
    std::vector<NameCandidate> delegated; // `handles => [...]` or `{ name => ... }`: methods of the class
    std::vector<NameCandidate> aliased;
    if (options) {
      for (const auto& [key, value] : *options) {
        std::vector<NameCandidate> keys;
        collect_name_candidates(key, keys);
        if (keys.empty()) continue;
        // MooseX::Aliases: `alias => 'min'` (or a list) installs more names
        // for the accessor.
        if (keys.front().name == "alias") collect_name_candidates(value, aliased);
        // For a hash the keys are the methods installed in this class, and the values name methods
        // of the other object, so only the keys are collected. A value that is neither a hash nor
        // an array adds no delegated names.
        if (keys.front().name == "handles") {
          if (const auto* hash = value.kind.get_if<HashLiteral>()) {
            for (const auto& pair : hash->pairs) collect_name_candidates(pair.first, delegated);
          } else if (value.kind.is<ArrayLiteral>()) {
            collect_name_candidates(value, delegated);
          }
        }
        // Literals keep their text, an anonymous sub becomes `sub`, and any other form stays
        // `expr`. `flag_or` below depends on these two marker words.
        std::string v = "expr";
        if (const auto* num = value.kind.get_if<Number>()) v = num->value;
        else if (const auto* id = value.kind.get_if<Identifier>()) v = id->name;
        else if (const auto* s = value.kind.get_if<String>()) v = normalize_symbol_name(s->value).value_or(s->value);
        else if (const auto* sub = value.kind.get_if<Subroutine>(); sub && !sub->name) v = "sub";
        opts[keys.front().name] = std::move(v);
      }
    }
    const auto opt = [&](const char* k) -> const std::string* {
      const auto it = opts.find(k);
      return it == opts.end() ? nullptr : &it->second;
    };
    // A computed value names nothing the text shows; Moo installs a
    // `builder => sub {...}` as `_build_NAME`.
    const auto flag_or = [&](const std::string& v, const char* option, const std::string& attr) -> std::optional<std::string> {
      // With `predicate => 1` the name is derived from the attribute, with `predicate =>
      // 'has_size'` it is `has_size`, and with a computed value no member is made.
      if (v == "1" || v == "true" || (v == "sub" && std::string_view(option) == "builder"))
        return semantic::classes::flag_method_name(option, attr);
      if (v == "expr" || v == "sub") return std::nullopt;
      return v;
    };
    const auto push_flag = [&](const std::string& name_or_flag, const char* option, const std::string& attr,
                               const NameCandidate& c) {
      if (auto name = flag_or(name_or_flag, option, attr)) push_member(pkg, *name, c.start, c.end);
    };
    {
      for (const auto& c : candidates) {
        auto t = base::trim(c.name, base::unicode_white_space);
        // `has '+size'` changes an inherited attribute, so the `+` is dropped and the member is
        // named `size`.
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        const auto attr = normalize_symbol_name(t);
        if (!attr) continue;
        const std::string* is = opt("is");
        // `accessor` wins over `reader`, and either replaces the attribute's own name: `has size
        // => (reader => 'get_size')` gives `get_size` and no `size`. With `is => 'bare'` there is
        // no accessor, but the writer, predicate, clearer and builder below still count.
        if (!(is && *is == "bare")) {
          const std::string* acc = opt("accessor");
          if (!acc) acc = opt("reader");
          push_member(pkg, acc ? *acc : *attr, c.start, c.end);
        }
        if (const auto* w = opt("writer")) push_member(pkg, *w, c.start, c.end);
        if (const auto* p = opt("predicate")) push_flag(*p, "predicate", *attr, c);
        if (const auto* cl = opt("clearer")) push_flag(*cl, "clearer", *attr, c);
        if (const auto* b = opt("builder")) push_flag(*b, "builder", *attr, c);
      }
      // Delegated methods belong to the call, not to each attribute, so they are added once, after
      // the loop, at their own spans. The name test drops qualified names and text that cannot be
      // a method name.
      if (!candidates.empty())
        for (const auto& d : delegated)
          if (semantic::classes::is_package_name(d.name) && d.name.find("::") == std::string::npos)
            push_member(pkg, d.name, d.start, d.end);
      if (!candidates.empty())
        for (const auto& a : aliased)
          if (semantic::classes::is_package_name(a.name) && a.name.find("::") == std::string::npos)
            push_member(pkg, a.name, a.start, a.end);
    }
  }

  // The emptiness test keeps a call with an empty name from matching when no extra word is
  // installed.
  bool is_has_word(std::string_view name) const {
    return name == "has" || (!ctx_.has_word.empty() && name == ctx_.has_word);
  }

  // A call named `has` counts just while an accessor framework or Mojo::Base is in force for the
  // package; otherwise it may be any function.
  void emit_has(const parser::kinds::FunctionCall& call, base::ByteSpan statement) {
    if (!is_has_word(call.name) || call.args.empty() || !(ctx_.mojo || ctx_.framework)) return;
    const auto has = semantic::classes::read_has_call(call.args);
    // names a loop takes from an array are written in the array's list
    statement_ = semantic::classes::loop_names_written(*has.names, ctx_.loops).value_or(statement);
    const auto names = has_names(*has.names, statement_);
    // Mojo's second argument is a default value, not an option list, so it must not be read as
    // options. If both flags are set, the Mojo reading wins.
    emit_members_for_names(names, ctx_.mojo ? nullptr : &has.options());
  }

  // `alias(default => 'value')` after `use MooseX::Aliases`: the package
  // (a class or a role) gets a method `default` calling `value`; the name
  // is the call's first argument.
  void emit_alias(const parser::kinds::FunctionCall& call, base::ByteSpan statement) {
    if (!ctx_.aliases || call.name != "alias" || call.args.empty()) return;
    const Node* first = &call.args.front();
    // A call's arguments may arrive as nested binary nodes. Following the left side down reaches
    // the first argument: from `default => 'value'` it gets to `default`.
    while (const auto* b = first->kind.get_if<parser::kinds::Binary>()) {
      if (!b->left) return;
      first = b->left.get();
    }
    if (const auto* list = first->kind.get_if<ArrayLiteral>()) {
      if (list->elements.empty()) return;
      first = &list->elements.front();
    }
    const auto* str = first->kind.get_if<String>();
    const auto* word = first->kind.get_if<Identifier>();
    if (!str && !word) return;
    const auto name = normalize_symbol_name(str ? str->value : word->name);
    if (!name || !semantic::classes::is_package_name(*name) || name->find("::") != std::string::npos) return;
    statement_ = statement;
    push_member(package(), *name, first->location.start, first->location.end);
  }

  // Reads the attribute names from the words of a `use Class::Tiny` line, each anchored to the
  // whole statement. The returned set lets the caller skip names that come up again in a defaults
  // hash after it.
  std::unordered_set<std::string> emit_class_tiny_use_members(const parser::kinds::Strings& args, base::ByteSpan span) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    const auto collect = [&](std::string_view raw) {
      if (auto n = normalize_class_tiny_attribute_name(raw); n && seen.insert(*n).second) names.push_back(*n);
    };
    for (std::size_t i = 0; i < args.size();) {
      const auto a = base::trim(args[i], base::unicode_white_space);
      if (a.empty() || a == "," || a == "}" || a == "=>") {
        ++i;
        continue;
      }
      const bool opens = a == "{" || a == "+{";
      // The opening of a defaults hash may be one word, `{` or `+{`, or the two words `+` and `{`.
      if (opens || (a == "+" && i + 1 < args.size() && args[i + 1] == "{")) {
        i += opens ? 1 : 2;
        int depth = 1;
        while (i < args.size()) {
          const auto b = base::trim(args[i], base::unicode_white_space);
          if (b == "{" || b == "+{") {
            ++depth;
            ++i;
          } else if (b == "}") {
            ++i;
            if (depth <= 1) break;
            --depth;
          } else if (depth == 1 && i + 1 < args.size() && args[i + 1] == "=>") {
            collect(b);
            i += 2;
          } else {
            ++i;
          }
        }
        continue;
      }
      for (const auto& n : expand_symbol_list(a)) collect(n);
      ++i;
    }
    const std::string pkg = package();
    for (const auto& n : names) push_member(pkg, n, span.start, span.end);
    return seen;
  }

  static bool is_class_tiny(std::string_view m) { return m == "Class::Tiny" || m == "Class::Tiny::RW"; }

  // Finds a hash literal standing as a statement. Braces at statement level may also have been
  // parsed as a block, so blocks holding a single statement are unwrapped until a hash or
  // something else turns up.
  static const HashLiteral* statement_hash(const Node& s) {
    if (const auto* es = s.kind.get_if<ExpressionStatement>(); es && es->expression)
      return es->expression->kind.get_if<HashLiteral>();
    if (const auto* b = s.kind.get_if<Block>(); b && b->statements.size() == 1) return statement_hash(b->statements[0]);
    return nullptr;
  }

  void statements(const parser::kinds::NodeList& list) {
    // Visited in order; a Class::Tiny use may take the hash statement after it.
    std::vector<const Node*> order;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Node& s = list[i];
      const auto* use = s.kind.get_if<Use>();
      if (use && is_class_tiny(use->module)) {
        order.push_back(&s); // marks the flag when it is reached
        if (i + 1 < list.size()) {
          if (const auto* hash = statement_hash(list[i + 1])) {
            // The hash is filed under its `use` node's address and skipped as a statement of its
            // own. The tree must therefore stay in place for the whole walk.
            tiny_defaults_[&s] = hash;
            ++i;
          }
        }
        continue;
      }
      order.push_back(&s);
    }
    // Pushed in reverse so that they pop in source order. A `use` has to be visited before the
    // `has` calls that depend on it.
    for (auto it = order.rbegin(); it != order.rend(); ++it) work_.push_back({*it, {}});
  }

  void block(const parser::kinds::NodeList& list) {
    // Must go on the stack before the statements, so that it is popped after the last of them.
    work_.push_back({nullptr, ctx_});
    statements(list);
  }

  // `__PACKAGE__->mk_accessors(qw(a b))` (or `mk_ro_accessors`, ...) in a
  // Class::Accessor subclass: a method per name, in that package.
  void emit_class_accessors(const MethodCall& call, base::ByteSpan statement) {
    if (!ctx_.class_accessor || !call.object) return;
    if (call.method != "mk_accessors" && call.method != "mk_rw_accessors" && call.method != "mk_ro_accessors" &&
        call.method != "mk_wo_accessors")
      return;
    const std::string pkg = package();
    // The invocant must be this package, as `__PACKAGE__`, a bare name or a quoted one. A call on
    // another class would install its methods there.
    bool ours = false;
    if (const auto* id = call.object->kind.get_if<Identifier>()) ours = id->name == "__PACKAGE__" || id->name == pkg;
    else if (const auto* str = call.object->kind.get_if<String>()) ours = normalize_symbol_name(str->value) == pkg;
    if (!ours) return;
    statement_ = statement;
    for (const Node& arg : call.args)
      for (const auto& name : semantic::classes::collect_accessor_names(arg))
        push_member(pkg, name, statement.start, statement.end);
  }

  // `my @NAMES = qw(...)`: kept for a maker given `@NAMES` later.
  void record_literal_array(const Node& statement, const Node& s) {
    auto array = semantic::classes::literal_name_array(s);
    // A later literal array of the same name replaces the earlier one. The table is not part of
    // the context, so entries outlast the block they were declared in.
    if (array) literal_arrays_[std::move(array->first)] = {std::move(array->second), statement.location};
  }

  // `__PACKAGE__->mk_attrs(qw(a b))` or `(@NAMES)`: HTML::FormFu::Attribute's
  // makers install their methods in the calling class. Each is anchored on
  // the list that names its attribute.
  void emit_formfu_maker(const MethodCall& call, base::ByteSpan statement) {
    // The name `x` is a probe: an empty result shows that the called method is not one of the
    // makers.
    if (!call.object || semantic::classes::formfu_maker_methods(call.method, "x").empty()) return;
    const std::string pkg = package();
    const auto* id = call.object->kind.get_if<Identifier>();
    if (!id || (id->name != "__PACKAGE__" && id->name != pkg)) return;
    statement_ = statement;
    for (const Node& arg : call.args) {
      std::vector<std::string> names;
      base::ByteSpan anchor = statement;
      if (const auto* v = arg.kind.get_if<Variable>(); v && v->sigil == "@") {
        const auto it = literal_arrays_.find(v->name);
        // An array with no recorded literal list skips this argument alone; the others are still
        // read.
        if (it == literal_arrays_.end()) continue;
        names = it->second.first;
        anchor = it->second.second;
      } else {
        names = semantic::classes::collect_accessor_names(arg);
      }
      // One attribute name can yield several methods. The list's span serves as both anchor and
      // statement, so a definition leads to where the name is written.
      for (const auto& name : names)
        for (const auto& method : semantic::classes::formfu_maker_methods(call.method, name))
          push_member(pkg, method, anchor.start, anchor.end, anchor);
    }
  }

  // Handles one node. Branches that return end the descent there, while those that fall through
  // reach the generic push of children at the bottom, so the order of the tests matters.
  void visit(const Node& n) {
    if (const auto* p = n.kind.get_if<Program>()) return statements(p->statements);
    if (const auto* b = n.kind.get_if<Block>()) return block(b->statements);
    if (n.kind.is<VariableDeclaration>() || n.kind.is<Assignment>()) record_literal_array(n, n);
    if (const auto* es = n.kind.get_if<ExpressionStatement>()) {
      if (es->expression) record_literal_array(n, *es->expression);
      const auto* call = es->expression ? es->expression->kind.get_if<FunctionCall>() : nullptr;
      if (call) emit_has(*call, n.location);
      if (call) emit_alias(*call, n.location);
      if (const auto* m = es->expression ? es->expression->kind.get_if<MethodCall>() : nullptr) {
        emit_class_accessors(*m, n.location);
        emit_formfu_maker(*m, n.location);
      }
      // Nothing inside an expression statement is visited further, so a `has` counts when it is
      // the statement's own expression.
      return;
    }
    if (const auto* m = n.kind.get_if<parser::kinds::StatementModifier>(); m && m->statement) {
      // `has $_ => (...) for qw(a b)`: one member set per element.
      const auto* es = m->statement->kind.get_if<ExpressionStatement>();
      const auto* call = es && es->expression ? es->expression->kind.get_if<FunctionCall>() : nullptr;
      if (auto loop = semantic::classes::read_postfix_loop_names(*m); loop && call && is_has_word(call->name)) {
        // The call is read on the spot, with no work pushed, so the loop can be popped directly.
        // For `has $_ => (is => 'ro') for qw(a b)` this gives `a` and `b`.
        ctx_.loops.push_back(std::move(*loop));
        emit_has(*call, n.location);
        ctx_.loops.pop_back();
        return;
      }
    }
    if (const auto* loop = n.kind.get_if<parser::kinds::Foreach>(); loop && loop->variable && loop->list) {
      // Its body runs once per element: a `has $_` there declares each name.
      if (auto names = semantic::classes::read_loop_names(*loop->variable, *loop->list)) {
        semantic::classes::take_array_names(*names, *loop->list, literal_arrays_);
        // The context is saved before the loop is added, and there is no return: the children
        // pushed further down see the loop, and the restore drops it after them.
        work_.push_back({nullptr, ctx_});
        ctx_.loops.push_back(std::move(*names));
      }
    }
    // A sub's body runs when it is called, not as the package is set up, so declarations in it are
    // not collected.
    if (n.kind.get_if<Subroutine>() || n.kind.get_if<Method>()) return;
    if (const auto* p = n.kind.get_if<Package>()) {
      // The block form ends with its block, so the outer context is saved first. The statement
      // form lasts until the next package statement or the end of the enclosing block. Both clear
      // the import flags, since imports belong to one package, and both leave `loops` alone.
      if (p->block) {
        work_.push_back({nullptr, ctx_});
        ctx_.package = p->name;
        ctx_.framework = false;
        ctx_.mojo = false;
        ctx_.class_accessor = false;
        ctx_.has_word = {};
        ctx_.aliases = false;
        work_.push_back({p->block.get(), {}});
      } else {
        ctx_.package = p->name;
        ctx_.framework = false;
        ctx_.mojo = false;
        ctx_.class_accessor = false;
        ctx_.has_word = {};
        ctx_.aliases = false;
      }
      return;
    }
    if (const auto* u = n.kind.get_if<Use>();
        u && (semantic::classes::use_module_name(u->module) == "base" || semantic::classes::use_module_name(u->module) == "parent")) {
      for (const auto& arg : u->args) {
        const auto t = base::trim(arg, base::unicode_white_space);
        // Words with a leading dash are switches such as `-norequire`, not class names.
        if (t.empty() || t.front() == '-') continue;
        for (const auto& name : semantic::classes::expand_arg_to_names(t))
          if (name == "Class::Accessor") ctx_.class_accessor = true;
      }
      return;
    }
    if (const auto* u = n.kind.get_if<Use>(); u && semantic::classes::use_module_name(u->module) == "Exception::Class") {
      statement_ = n.location;
      // These members belong to the exception classes the import creates, so they are pushed under
      // `made.name` and not under the current package.
      for (const auto& made : semantic::classes::read_exception_class_import(u->args))
        for (const auto& method : made.methods) push_member(made.name, method, n.location.start, n.location.end);
      return;
    }
    if (const auto* u = n.kind.get_if<Use>(); u && semantic::classes::use_module_name(u->module) == "Mojo::Base") {
      if (semantic::classes::read_mojo_base_import(u->args).has_accessors()) ctx_.mojo = true;
      return;
    }
    if (const auto* u = n.kind.get_if<Use>(); u && is_accessor_framework_module(semantic::classes::use_module_name(u->module))) {
      ctx_.framework = true;
      // Moose and Mouse install `meta` in the package as they import
      if (semantic::classes::is_metaclass_framework(semantic::classes::use_module_name(u->module))) {
        statement_ = n.location;
        push_member(package(), "meta", n.location.start, n.location.end);
      }
      if (is_class_tiny(semantic::classes::use_module_name(u->module))) {
        statement_ = n.location;
        auto seen = emit_class_tiny_use_members(u->args, n.location);
        // Defaults from the hash statement after the `use` are anchored to their own keys. A name
        // the import list already gave is not added again.
        if (const auto it = tiny_defaults_.find(&n); it != tiny_defaults_.end()) {
          const std::string pkg = package();
          for (const auto& [key, value] : it->second->pairs) {
            std::vector<NameCandidate> cands;
            collect_name_candidates(key, cands);
            for (const auto& c : cands)
              if (auto name = normalize_class_tiny_attribute_name(c.name); name && seen.insert(*name).second)
                push_member(pkg, *name, c.start, c.end);
          }
        }
      }
      return;
    }
    if (const auto* u = n.kind.get_if<Use>(); u && semantic::classes::use_module_name(u->module) == "MooseX::Aliases") {
      ctx_.aliases = true;
      return;
    }
    // An extra word is looked up just when a framework is already in force, so the order of the
    // `use` lines matters. The branch does not return, and the node's children are still walked.
    if (const auto* u = n.kind.get_if<Use>(); u && ctx_.framework) {
      if (const auto imported = semantic::classes::imported_role(semantic::classes::use_module_name(u->module)))
        ctx_.has_word = imported->has_word;
    }
    if (const auto* no = n.kind.get_if<No>(); no && is_accessor_framework_module(no->module)) {
      // Turns off the framework flag alone. A `has_word` left behind has no effect, because
      // `emit_has` also needs a framework or Mojo.
      ctx_.framework = false;
      return;
    }
    const auto children = n.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) work_.push_back({*it, {}});
  }

  facts::FileId file_;
  std::vector<GeneratedMemberFact>& out_;
  Context ctx_;
  base::ByteSpan statement_; // of the declaration being read
  std::vector<Item> work_;
  std::unordered_map<const Node*, const HashLiteral*> tiny_defaults_;
  // Array name to its literal names and the span of the statement that wrote them.
  std::unordered_map<std::string, std::pair<std::vector<std::string>, base::ByteSpan>> literal_arrays_;
};

} // namespace

// The match is exact and case-sensitive. Mojo::Base is absent because it has a flag of its own and
// its `has` reads its arguments differently.
bool is_accessor_framework_module(std::string_view m) {
  return m == "Moo" || m == "Moo::Role" || m == "Moose" || m == "Moose::Role" || m == "Mouse" ||
         m == "Mouse::Role" || m == "Class::Tiny" || m == "Class::Tiny::RW";
}

// Splits `qw` text into words and treats any other text as one name, possibly quoted. Empty text
// gives an empty list.
std::vector<std::string> expand_symbol_list(std::string_view text) {
  const auto t = base::trim(text, base::unicode_white_space);
  const auto words = [](std::string_view content) {
    std::vector<std::string> out;
    for (auto w : split_unicode_white_space(content)) out.emplace_back(w);
    return out;
  };
  // For `qw(a b)`, 7 bytes long, this takes 3 bytes from offset 3, which is `a b`.
  if (t.size() >= 3 && t.starts_with("qw(") && t.ends_with(")")) return words(t.substr(3, t.size() - 4));
  if (t.size() >= 3 && t.starts_with("qw")) {
    const char open = t[2];
    const char close = base::closing_bracket(open) ? static_cast<char>(base::closing_bracket(open)) : open;
    const auto o = t.find(open, 2);
    const auto c = t.rfind(close);
    // The closing delimiter must come after the opening one. In a plain word such as `qwerty` the
    // `e` is taken for a delimiter, no second `e` follows, and the text goes on to be read as one
    // name.
    if (o != std::string_view::npos && c != std::string_view::npos && c > o) return words(t.substr(o + 1, c - o - 1));
  }
  if (auto n = normalize_symbol_name(t)) return {*n};
  return {};
}

// Each call builds a new walk, so packages, flags and recorded arrays do not carry over from one
// tree to the next.
void walk_generated_members(const Node& root, facts::FileId file, std::vector<GeneratedMemberFact>& out) {
  MemberWalk(file, out).run(root);
}

} // namespace vandrel::workspace::extract
