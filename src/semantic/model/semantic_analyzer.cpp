// Building the semantic model: the symbol table, class models, export
// metadata, package edges, generated members, then one walk for tokens and
// hover texts. The walk keeps its own work stack.
#include "semantic/model/semantic_analyzer.hpp"

#include "base/text.hpp"
#include "base/white_space.hpp"
#include "semantic/classes/package_graph.hpp"
#include "semantic/docs/builtin_docs.hpp"
#include "semantic/support/nodes.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>
#include <map>

namespace vandrel::semantic::model {

using parser::Node;
using namespace parser::kinds;
using classes::AttributeIs;
using classes::FrameworkKind;

// FNV-1a over the package bytes, a separator and the name, with the anchor mixed in as one 64-bit
// word at the end. The id depends on these three inputs alone, so the same source gives the same
// ids on every run.
std::uint64_t generated_member_id(std::string_view package, std::string_view name, std::uint64_t anchor) {
  constexpr std::uint64_t kPrime = 0x100000001b3ull;
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto feed = [&](unsigned char byte) {
    h ^= byte;
    h *= kPrime;
  };
  for (char c : package) feed(static_cast<unsigned char>(c));
  // A separator byte that does not occur in UTF-8 text. Without it package "ab" with name "c"
  // would feed the same bytes as package "a" with name "bc".
  feed(0xFF);
  for (char c : name) feed(static_cast<unsigned char>(c));
  // Both the xor and the multiplication by an odd number are reversible in 64 bits, so the same
  // package and name at two different anchors get two different ids.
  h ^= anchor;
  h *= kPrime;
  return h;
}

// Members come out in model order and, within a model, in declaration order. The list is read as
// given, without merging sections of one package, so a section that carries no framework yields
// nothing here.
std::vector<GeneratedMember> derive_generated_members(const std::vector<classes::ClassModel>& models) {
  std::vector<GeneratedMember> out;
  // The anchor serves both as the declaration offset and as part of the id, so text inserted above
  // a declaration changes the ids of its members.
  auto add = [&out](const std::string& package, const std::string& name, std::uint64_t anchor, GeneratedMemberKind kind) {
    GeneratedMember m;
    m.name = name;
    m.package = package;
    m.id = generated_member_id(package, name, anchor);
    m.declaration_start = anchor;
    m.confidence = Confidence::Medium;
    m.member_kind = kind;
    m.provenance = Provenance::FrameworkSynthesis;
    out.push_back(std::move(m));
  };
  for (const auto& model : models) {
    // A model with an empty name stands for Perl's default package.
    const std::string package = model.name.empty() ? "main" : model.name;
    if (!model.framework) continue;
    const FrameworkKind fw = *model.framework;
    if (fw == FrameworkKind::Moose || fw == FrameworkKind::Moo || fw == FrameworkKind::Mouse ||
        fw == FrameworkKind::ClassTiny || fw == FrameworkKind::MojoBase) {
      for (const auto& a : model.attributes) {
        const std::uint64_t anchor = a.span.start;
        // Ro and Lazy give a reader, Bare gives no accessor, and the remaining kinds give a
        // read-write accessor. Bare skips just this step: its predicate, clearer and builder are
        // still added below.
        if (a.is == AttributeIs::Ro || a.is == AttributeIs::Lazy) add(package, a.accessor, anchor, GeneratedMemberKind::Reader);
        else if (a.is != AttributeIs::Bare) add(package, a.accessor, anchor, GeneratedMemberKind::Accessor);
        // The members of one attribute share its anchor and differ by name. A read-only `name`
        // with predicate `has_name` yields a Reader and a Predicate with separate ids.
        if (a.predicate) add(package, *a.predicate, anchor, GeneratedMemberKind::Predicate);
        if (a.clearer) add(package, *a.clearer, anchor, GeneratedMemberKind::Clearer);
        if (a.builder) add(package, *a.builder, anchor, GeneratedMemberKind::Builder);
      }
    } else if (fw == FrameworkKind::ClassAccessor) {
      for (const auto& m : model.methods) {
        // In this framework the members are taken from the methods, so handwritten ones must be
        // filtered out. The test also guards the dereference of `accessor_mode` in the next
        // statement.
        if (!m.generated || !m.accessor_mode) continue;
        const auto kind = *m.accessor_mode == classes::AccessorMode::ReadWrite  ? GeneratedMemberKind::Accessor
                          : *m.accessor_mode == classes::AccessorMode::ReadOnly ? GeneratedMemberKind::Reader
                                                                                : GeneratedMemberKind::Writer;
        add(package, m.name, m.span.start, kind);
      }
    }
  }
  return out;
}

std::string format_signature_params(const Node& node) {
  const auto* sig = node.kind.get_if<Signature>();
  // The node is not a signature, so the parameters are unknown; an empty signature gives "()"
  // instead.
  if (!sig) return "(...)";
  std::string out = "(";
  // A flag, not the loop position, decides on the comma: a parameter without a variable is
  // skipped, and a skipped first one must not leave a leading ", ".
  bool first = true;
  for (const Node& p : sig->parameters) {
    // A parameter names its variable; a bare variable stands for itself.
    const Node* v = parameter_variable(p);
    const auto* var = (v ? v : &p)->kind.get_if<Variable>();
    if (!var) continue;
    if (!first) out += ", ";
    first = false;
    out += var->sigil + var->name;
  }
  return out + ")";
}

bool is_control_keyword(std::string_view name) {
  // The prefix is dropped before comparing, so "CORE::die" is treated like "die". A bare "CORE::"
  // becomes empty and matches nothing.
  if (name.size() > 5 && name.substr(0, 6) == "CORE::") name.remove_prefix(6);
  return name == "die" || name == "return" || name == "next" || name == "last" || name == "redo" || name == "goto" ||
         name == "exit";
}

bool is_file_test_operator(std::string_view op) {
  // Exactly a dash and one more character, as in "-e". The operator "--" has the right length but
  // fails the lookup, as a dash is not among the letters.
  if (op.size() != 2 || op[0] != '-') return false;
  constexpr std::string_view kLetters = "edfrwxszTBMAClpSugktOGRbc";
  return kLetters.find(op[1]) != std::string_view::npos;
}

namespace {

using TT = SemanticTokenType;
using TM = SemanticTokenModifier;

// Single-use visitor that writes tokens and hovers into `model`. The constructor builds its
// indexes from the symbol table and the source text, so both must be filled in beforehand and stay
// unchanged during the walk.
struct Walker {
  SemanticAnalyzer& model;
  // Scope ids of a sub/method/package node by (span, kind), the smallest id.
  std::map<std::tuple<std::size_t, std::size_t, ScopeKind>, ScopeId> scope_for;
  // The scope of each variable use the symbol table recorded, by span.
  std::unordered_map<base::ByteSpan, ScopeId> use_scope;
  // Unset when the text has no NAME heading, and an empty string when the heading has no text
  // under it.
  std::optional<std::string> pod_name_section;
  // Offsets of the source's line feeds, for line numbers by binary search.
  std::vector<std::size_t> line_feeds;

  // An item is either a node to visit or a postponed method-name token. In the second case `node`
  // is null, so run has to test `method_call` first. The pointers aim into the syntax tree, which
  // must stay alive and unchanged until the walk ends.
  struct Work {
    const Node* node = nullptr;
    ScopeId scope = 0;
    const Node* method_call = nullptr; // deferred method-name token
  };
  std::vector<Work> stack;

  explicit Walker(SemanticAnalyzer& m) : model(m) {
    // Several scopes may share span and kind; keeping the smallest id makes the result independent
    // of the order in which the table is iterated.
    for (const auto& [id, scope] : model.symbol_table.scopes) {
      const auto key = std::make_tuple(scope.location.start, scope.location.end, scope.kind);
      const auto it = scope_for.find(key);
      if (it == scope_for.end() || id < it->second) scope_for[key] = id;
    }
    // emplace keeps the first scope recorded for a span; later references with the same span do
    // not replace it.
    for (const auto& [name, refs] : model.symbol_table.references)
      for (const auto& r : refs)
        if (is_variable(r.kind)) use_scope.emplace(r.location, r.scope_id);
    pod_name_section = read_pod_name_section();
    // Offsets are collected in ascending order, which the binary search in line_number depends on.
    for (std::size_t i = 0; i < model.source.size(); ++i)
      if (model.source[i] == '\n') line_feeds.push_back(i);
  }

  // `SemanticAnalyzer::line_number` without rescanning the text.
  std::size_t line_number(std::size_t offset) const {
    if (model.source.empty()) return 1;
    const std::size_t end = std::min(offset, model.source.size());
    return static_cast<std::size_t>(std::lower_bound(line_feeds.begin(), line_feeds.end(), end) - line_feeds.begin()) + 1;
  }

  // Collects the text below the first `=head1 NAME` up to the next line that starts with "=".
  // Blank lines are dropped and the others are joined by one space, so a name and its summary on
  // two lines become a single string.
  std::optional<std::string> read_pod_name_section() const {
    const std::string_view src = model.source;
    std::size_t pos = 0;
    bool in_name = false;
    std::string collected;
    while (pos < src.size()) {
      std::size_t nl = src.find('\n', pos);
      if (nl == std::string_view::npos) nl = src.size();
      std::string_view line = src.substr(pos, nl - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      line = base::trim(line, base::unicode_white_space);
      // On a last line without a line feed `nl` equals the size, so this steps beyond the end and
      // the loop stops.
      pos = nl + 1;
      if (!in_name) {
        if (line.substr(0, 6) == "=head1" &&
            base::trim(line.substr(6), base::unicode_white_space) == "NAME")
          in_name = true;
        continue;
      }
      // The next POD command ends the section, whether it is another heading or `=cut`.
      if (!line.empty() && line[0] == '=') break;
      if (line.empty()) continue;
      if (!collected.empty()) collected += ' ';
      collected += line;
    }
    if (!in_name) return std::nullopt;
    return collected;
  }

  // Needs an exact match of span and kind. When the table recorded none the answer is 0, the same
  // id the walk starts with at the root.
  ScopeId scope_of(const Node& node, ScopeKind kind) const {
    const auto it = scope_for.find(std::make_tuple(node.location.start, node.location.end, kind));
    return it == scope_for.end() ? 0 : it->second;
  }

  // Tokens are appended in visit order, with no sorting or merging. A node's token may span its
  // children, whose own tokens then follow and overlap it.
  void token(base::ByteSpan span, TT type, std::vector<TM> modifiers = {}) {
    model.semantic_tokens.push_back(SemanticToken{std::move(modifiers), span, type});
  }
  // For nodes that begin with their keyword. The end is clamped so that the token never reaches
  // beyond the node.
  void keyword(const Node& node, std::size_t length, TT type) {
    const std::size_t end = std::min(node.location.start + length, node.location.end);
    token(base::ByteSpan{node.location.start, end}, type);
  }
  // One text per span, and the last writer wins. A second visit of the same span would therefore
  // replace the first text.
  void hover(base::ByteSpan span, HoverInfo info) { model.hover_info.insert_or_assign(span, std::move(info)); }

  std::optional<std::size_t> find_in_node(const Node& node, std::string_view needle) const {
    // These checks keep the substr below within the text: a start beyond the size would throw, and
    // a reversed span would wrap around to a huge length.
    if (needle.empty() || node.location.end > model.source.size() || node.location.start > node.location.end)
      return std::nullopt;
    const std::string_view slice =
        std::string_view(model.source).substr(node.location.start, node.location.end - node.location.start);
    const std::size_t at = slice.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    return node.location.start + at;
  }

  // Searches from the larger of `start` and `after` up to `end` and returns an absolute offset.
  // With start 10, end 30 and after 18 the match must lie within 18 to 30.
  std::optional<std::size_t> find_after(std::size_t start, std::size_t end, std::string_view needle, std::size_t after) const {
    if (after >= end || model.source.size() < end) return std::nullopt;
    const std::size_t from = std::max(after, start);
    if (needle.empty() || from > end) return std::nullopt;
    const std::string_view slice = std::string_view(model.source).substr(from, end - from);
    const std::size_t at = slice.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    return from + at;
  }

  // Absent children are dropped here, so callers can hand over optional child pointers without
  // testing them.
  void push(const Node* node, ScopeId scope) {
    if (node) stack.push_back(Work{node, scope, nullptr});
  }
  // Children are pushed in reverse so they are visited in order.
  void push_all(std::initializer_list<const Node*> nodes, ScopeId scope) {
    const std::vector<const Node*> list(nodes);
    for (auto it = list.rbegin(); it != list.rend(); ++it) push(*it, scope);
  }
  // Reversed for the same reason as push_all: the stack hands back the last item first. A caller
  // with several groups must push the group to be visited last before the others.
  void push_list(const std::vector<Node>& nodes, ScopeId scope) {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) push(&*it, scope);
  }

  std::optional<std::string> attributes_line(const std::vector<std::string>& attrs) const {
    if (attrs.empty()) return std::nullopt;
    std::string line = "Attributes: ";
    for (std::size_t i = 0; i < attrs.size(); ++i) {
      if (i) line += ", ";
      line += attrs[i];
    }
    return line;
  }

  // `doc_offset` is where documentation is looked up: the start of the whole declaration for a
  // single variable, the variable's own start inside a list.
  void declare_variable(const Node& var_node, const std::string& declarator, const std::vector<std::string>& attrs,
                        std::size_t doc_offset) {
    const auto* var = var_node.kind.get_if<Variable>();
    if (!var) return;
    std::vector<TM> mods{TM::Declaration};
    // `state` variables and those with the shared attribute get the Static modifier.
    bool is_static = declarator == "state";
    // The parser keeps attribute names without their colon.
    for (const auto& a : attrs) is_static = is_static || a == ":shared" || a == "shared";
    if (is_static) mods.push_back(TM::Static);
    // `my` and `state` get the declaration token type; other declarators get the plain variable
    // type. The Declaration modifier is set in both cases.
    token(var_node.location, declarator == "my" || declarator == "state" ? TT::VariableDeclaration : TT::Variable, mods);
    HoverInfo info;
    info.signature = declarator + " " + var->sigil + var->name;
    if (auto line = attributes_line(attrs)) info.details.push_back(*line);
    info.documentation = model.extract_documentation(doc_offset);
    hover(var_node.location, std::move(info));
  }

  void register_nested_decl_vars(const Node& node, const std::string& declarator, const std::vector<std::string>& attrs) {
    parser::for_each_listed_variable(node, [&](const Node& n) {
      if (n.kind.is<Variable>()) declare_variable(n, declarator, attrs, n.location.start);
    });
  }

  void variable_hover(const Node& node, const Variable& v, ScopeId walk_scope) {
    const auto kind = kind_for_sigil(v.sigil);
    // A sigil without a symbol kind gets no hover text. The token is not affected, as visit has
    // already added it.
    if (!kind) return;
    // The innermost scope that holds the use, as the symbol table saw it.
    ScopeId scope = walk_scope;
    // The walk changes scope at subs, methods, packages and classes but not at plain blocks. The
    // scope recorded by the symbol table is finer, so a `my $x` in an inner block is found through
    // it.
    if (const auto it = use_scope.find(node.location); it != use_scope.end()) scope = it->second;
    const auto found = model.symbol_table.find_symbol(v.name, scope, *kind);
    if (found.empty()) return;
    const Symbol& s = *found.front();
    HoverInfo info;
    // The trim removes the leading space left when the symbol has no declarator: "my" gives "my
    // $x", none gives "$x".
    info.signature = std::string(base::trim(s.declaration.value_or("") + " " + v.sigil + v.name, base::unicode_white_space));
    info.details.push_back("Defined at line " + std::to_string(line_number(s.location.start)));
    info.documentation = s.documentation;
    hover(node.location, std::move(info));
  }

  void sub_hover(const Node& node, const std::string& signature, std::vector<std::string> details,
                 const std::vector<std::string>& attrs, const Node* body) {
    HoverInfo info;
    info.signature = signature;
    info.details = std::move(details);
    if (auto line = attributes_line(attrs)) info.details.push_back(*line);
    // A sub without a body passes 0 for both offsets.
    const std::size_t body_start = body ? body->location.start : 0;
    const std::size_t body_end = body ? body->location.end : 0;
    info.documentation = model.extract_sub_documentation(node.location.start, body_start, body_end);
    hover(node.location, std::move(info));
  }

  void package_hover(const Node& node, const std::string& name) {
    HoverInfo info;
    info.signature = "package " + name;
    // The POD section is preferred, but there is one per source text, so it is used only if it
    // mentions this package. Other packages take the documentation found at their own start.
    if (pod_name_section && !pod_name_section->empty()) {
      std::string dashed = name;
      // Turns "A::B::C" into "A-B-C", since a NAME section may use the distribution form. Each
      // replacement leaves one character, so the search goes on right behind it.
      for (std::size_t p = dashed.find("::"); p != std::string::npos; p = dashed.find("::", p + 1)) dashed.replace(p, 2, "-");
      if (pod_name_section->find(name) != std::string::npos || pod_name_section->find(dashed) != std::string::npos)
        info.documentation = *pod_name_section;
    }
    if (!info.documentation) info.documentation = model.extract_documentation(node.location.start);
    hover(node.location, std::move(info));
  }

  // `after` moves past each match, so repeated arguments map to successive places. In `use Foo
  // qw(a b)` the module is at 4 to 7, `a` is then sought from 7 and found at 11, and `b` from 12
  // and found at 13.
  void use_tokens(const Node& node, std::size_t keyword_length, const std::string& module, const std::vector<std::string>& args) {
    keyword(node, keyword_length, TT::Keyword);
    std::size_t after = std::min(node.location.start + keyword_length, node.location.end);
    if (const auto at = find_in_node(node, module)) {
      token(base::ByteSpan{*at, *at + module.size()}, TT::Namespace);
      after = *at + module.size();
    }
    for (const auto& arg : args) {
      // An argument whose text does not occur in the rest of the node gets no token and leaves the
      // search position where it was.
      if (const auto at = find_after(node.location.start, node.location.end, arg, after)) {
        token(base::ByteSpan{*at, *at + arg.size()}, TT::String);
        after = *at + arg.size();
      }
    }
  }

  void run(const Node& root) {
    push(&root, 0);
    while (!stack.empty()) {
      // Copied before the pop because visit pushes onto the same vector, which may reallocate; a
      // reference would dangle.
      const Work w = stack.back();
      stack.pop_back();
      if (w.method_call) {
        const auto* mc = w.method_call->kind.get_if<MethodCall>();
        // The search starts behind the object so that the method name is not matched inside it. In
        // `$foo->foo` the object ends at 4 and the name is found at 6, not at 1.
        const std::size_t after = mc->object ? mc->object->location.end : w.method_call->location.start;
        if (const auto at = find_after(w.method_call->location.start, w.method_call->location.end, mc->method, after))
          token(base::ByteSpan{*at, *at + mc->method.size()}, TT::Method);
        continue;
      }
      visit(*w.node, w.scope);
    }
  }

  // A chain of kind tests in which each branch returns, so one node takes one branch. A kind with
  // no branch gives no token and its children are not walked, so a new node kind with children
  // needs a line here.
  void visit(const Node& node, ScopeId scope) {
    const base::ByteSpan span = node.location;
    // The node's own token, then the one child under it.
    const auto token_then = [&](TT type, const Node* child) {
      token(span, type);
      return push(child, scope);
    };
    if (const auto* p = node.kind.get_if<Program>()) return push_list(p->statements, scope);
    if (const auto* b = node.kind.get_if<Block>()) return push_list(b->statements, scope);
    if (const auto* a = node.kind.get_if<ArrayLiteral>()) return push_list(a->elements, scope);
    if (const auto* s = node.kind.get_if<Signature>()) return push_list(s->parameters, scope);
    if (const auto* n = node.kind.get_if<NestedVariableList>()) return push_list(n->items, scope);
    if (const auto* h = node.kind.get_if<HashLiteral>()) {
      // Pairs are pushed last to first, and push_all puts the key above its value, so the walk
      // sees key, value, key, value in source order.
      for (auto it = h->pairs.rbegin(); it != h->pairs.rend(); ++it) push_all({&it->first, &it->second}, scope);
      return;
    }
    if (const auto* es = node.kind.get_if<ExpressionStatement>()) return push(es->expression.get(), scope);
    if (const auto* d = node.kind.get_if<Do>()) return push(d->block.get(), scope);
    if (const auto* u = node.kind.get_if<Untie>()) return push(u->variable.get(), scope);
    if (const auto* p = node.kind.get_if<MandatoryParameter>()) return push(p->variable.get(), scope);
    if (const auto* p = node.kind.get_if<OptionalParameter>()) return push(p->variable.get(), scope);
    if (const auto* p = node.kind.get_if<SlurpyParameter>()) return push(p->variable.get(), scope);
    if (const auto* p = node.kind.get_if<NamedParameter>()) return push(p->variable.get(), scope);
    if (const auto* w = node.kind.get_if<VariableWithAttributes>()) return push(w->variable.get(), scope);
    if (const auto* a = node.kind.get_if<Assignment>()) return push_all({a->lhs.get(), a->rhs.get()}, scope);
    if (const auto* b = node.kind.get_if<Binary>()) return push_all({b->left.get(), b->right.get()}, scope);
    if (const auto* w = node.kind.get_if<While>()) return push_all({w->condition.get(), w->body.get()}, scope);
    if (const auto* f = node.kind.get_if<For>())
      return push_all({f->init.get(), f->condition.get(), f->update.get(), f->body.get()}, scope);
    if (const auto* f = node.kind.get_if<Foreach>())
      return push_all({f->variable.get(), f->list.get(), f->body.get(), f->continue_block.get()}, scope);
    if (const auto* i = node.kind.get_if<If>()) {
      // The else branch is pushed first and thus visited last, after the condition, the then
      // branch and the elsif pairs.
      push(i->else_branch.get(), scope);
      for (auto it = i->elsif_branches.rbegin(); it != i->elsif_branches.rend(); ++it)
        push_all({&it->first, &it->second}, scope);
      return push_all({i->condition.get(), i->then_branch.get()}, scope);
    }
    if (const auto* t = node.kind.get_if<Ternary>())
      return push_all({t->condition.get(), t->then_expr.get(), t->else_expr.get()}, scope);
    if (const auto* t = node.kind.get_if<Try>()) {
      // Same stacking order: finally goes in first so that it is visited after the body and the
      // catch blocks.
      push(t->finally_block.get(), scope);
      for (auto it = t->catch_blocks.rbegin(); it != t->catch_blocks.rend(); ++it) push(&it->second, scope);
      return push(t->body.get(), scope);
    }
    if (const auto* t = node.kind.get_if<Tie>()) {
      // The arguments go below the variable and the package, which come before them in the source.
      push_list(t->args, scope);
      return push_all({t->variable.get(), t->package.get()}, scope);
    }
    if (const auto* g = node.kind.get_if<Given>()) {
      keyword(node, 5, TT::KeywordControl);
      return push_all({g->expr.get(), g->body.get()}, scope);
    }
    if (const auto* w = node.kind.get_if<When>()) {
      keyword(node, 4, TT::KeywordControl);
      return push_all({w->condition.get(), w->body.get()}, scope);
    }
    if (const auto* d = node.kind.get_if<Default>()) {
      keyword(node, 7, TT::KeywordControl);
      return push(d->body.get(), scope);
    }
    if (const auto* r = node.kind.get_if<Return>()) {
      keyword(node, 6, TT::KeywordControl);
      return push(r->value.get(), scope);
    }
    // Unlike keyword(), token_then marks the node's whole span, target included; the target's own
    // token follows when it is visited.
    if (const auto* g = node.kind.get_if<Goto>()) return token_then(TT::KeywordControl, g->target.get());
    if (node.kind.is<LoopControl>()) return token(span, TT::KeywordControl);
    if (const auto* m = node.kind.get_if<StatementModifier>()) {
      // Loop modifiers get a token; others, such as `if`, get none. The statement and the
      // condition are walked in either case.
      if (m->modifier == "for" || m->modifier == "foreach" || m->modifier == "while" || m->modifier == "until")
        token(span, TT::KeywordControl);
      return push_all({m->statement.get(), m->condition.get()}, scope);
    }
    if (const auto* l = node.kind.get_if<LabeledStatement>()) return token_then(TT::Label, l->statement.get());
    if (const auto* e = node.kind.get_if<Eval>()) return token_then(TT::Keyword, e->block.get());
    if (const auto* d = node.kind.get_if<Defer>()) return token_then(TT::Keyword, d->block.get());
    if (const auto* p = node.kind.get_if<PhaseBlock>()) return token_then(TT::Keyword, p->block.get());
    if (node.kind.is<Undef>()) return token(span, TT::Keyword);
    if (node.kind.is<Number>()) return token(span, TT::Number);
    if (node.kind.is<String>() || node.kind.is<Heredoc>()) return token(span, TT::String);
    if (const auto* m = node.kind.get_if<Match>()) return token_then(TT::Regex, m->expr.get());
    if (node.kind.is<Regex>()) return token(span, TT::Regex);
    if (const auto* s = node.kind.get_if<Substitution>()) return token_then(TT::Operator, s->expr.get());
    if (const auto* t = node.kind.get_if<Transliteration>()) return token_then(TT::Operator, t->expr.get());
    if (node.kind.is<Diamond>() || node.kind.is<Ellipsis>() || node.kind.is<Glob>()) return token(span, TT::Operator);
    if (node.kind.is<Typeglob>()) return token(span, TT::Variable);
    if (node.kind.is<Prototype>()) return token(span, TT::Punctuation);
    if (node.kind.is<DataSection>()) return token(span, TT::Comment);
    if (const auto* u = node.kind.get_if<Unary>()) {
      // An operator outside this list gets no token, but its operand is still visited.
      if (u->op == "!" || u->op == "-" || u->op == "~" || u->op == "++" || u->op == "--" || u->op == "\\" ||
          is_file_test_operator(u->op))
        token(span, TT::Operator);
      return push(u->operand.get(), scope);
    }
    if (const auto* r = node.kind.get_if<Readline>()) {
      token(span, TT::Operator);
      HoverInfo info;
      // A readline without a named handle still gets a hover, with the text for the empty diamond.
      if (r->filehandle) {
        info.signature = "<" + *r->filehandle + ">";
        const std::string& fh = *r->filehandle;
        info.documentation = fh == "STDIN"    ? std::string("Standard input filehandle")
                             : fh == "STDOUT" ? std::string("Standard output filehandle")
                             : fh == "STDERR" ? std::string("Standard error filehandle")
                                              : "Read from filehandle " + fh;
      } else {
        info.signature = "<>";
        info.documentation = "Read from command-line files or STDIN";
      }
      return hover(span, std::move(info));
    }
    if (const auto* v = node.kind.get_if<Variable>()) {
      token(span, TT::Variable);
      return variable_hover(node, *v, scope);
    }
    if (const auto* d = node.kind.get_if<VariableDeclaration>()) {
      // The declared variable is handled here and not pushed. Visiting it as well would add a
      // second token and let the hover for a use replace the one for the declaration.
      if (d->variable && d->variable->kind.is<Variable>())
        declare_variable(*d->variable, d->declarator, d->attributes, span.start);
      return push(d->initializer.get(), scope);
    }
    if (const auto* d = node.kind.get_if<VariableListDeclaration>()) {
      // The listed variables are not pushed either, for the same reason. Each one, including those
      // in nested lists, gets its own token and hover.
      for (const Node& item : d->variables) {
        if (item.kind.is<Variable>()) declare_variable(item, d->declarator, d->attributes, item.location.start);
        else if (item.kind.is<NestedVariableList>()) register_nested_decl_vars(item, d->declarator, d->attributes);
      }
      return push(d->initializer.get(), scope);
    }
    if (const auto* s = node.kind.get_if<Subroutine>()) {
      // Stays empty without a signature, so `sub foo` shows no parentheses, while `sub foo()`
      // keeps them.
      const std::string params = s->signature ? format_signature_params(*s->signature) : std::string();
      if (s->name) {
        // A named sub is marked over its whole span; an anonymous one has just its three-letter
        // keyword marked.
        token(span, TT::FunctionDeclaration, {TM::Declaration});
        sub_hover(node, "sub " + *s->name + params, {}, s->attributes, s->body.get());
      } else {
        keyword(node, 3, TT::Keyword);
        sub_hover(node, "sub" + params + " { ... }", {"Anonymous subroutine (closure)"}, s->attributes, s->body.get());
      }
      // The prototype and the signature are walked in the sub's own scope together with the body,
      // so that parameters resolve there.
      const ScopeId inner = scope_of(node, ScopeKind::Subroutine);
      return push_all({s->prototype.get(), s->signature.get(), s->body.get()}, inner);
    }
    if (const auto* m = node.kind.get_if<Method>()) {
      token(span, TT::FunctionDeclaration, {TM::Declaration});
      sub_hover(node, "method " + m->name, {}, m->attributes, m->body.get());
      // Methods are looked up under the Subroutine scope kind; there is no separate kind for them
      // in this lookup.
      const ScopeId inner = scope_of(node, ScopeKind::Subroutine);
      return push_all({m->signature.get(), m->body.get()}, inner);
    }
    if (const auto* f = node.kind.get_if<Format>()) {
      token(span, TT::FunctionDeclaration, {TM::Declaration});
      return hover(span, HoverInfo{"format " + f->name + " =", {}, std::nullopt});
    }
    if (const auto* p = node.kind.get_if<Package>()) {
      token(span, TT::Namespace, {TM::Declaration});
      package_hover(node, p->name);
      // The block may be absent, as in `package Foo;`, and then push ignores it.
      return push(p->block.get(), scope_of(node, ScopeKind::Package));
    }
    if (const auto* c = node.kind.get_if<Class>()) {
      keyword(node, 5, TT::Keyword);
      if (const auto at = find_in_node(node, c->name))
        token(base::ByteSpan{*at, *at + c->name.size()}, TT::Class, {TM::Declaration});
      // A class body uses the Package scope kind, like a package block.
      return push(c->body.get(), scope_of(node, ScopeKind::Package));
    }
    if (const auto* u = node.kind.get_if<Use>()) return use_tokens(node, 3, u->module, u->args);
    if (const auto* n = node.kind.get_if<No>()) return use_tokens(node, 2, n->module, n->args);
    if (const auto* call = node.kind.get_if<FunctionCall>()) {
      const bool control = is_control_keyword(call->name);
      std::vector<TM> mods;
      // Control words such as `die` or `return` get the control token type and are not also marked
      // as library functions.
      if (!control && docs::is_builtin_function(call->name)) mods.push_back(TM::DefaultLibrary);
      token(span, control ? TT::KeywordControl : TT::Function, std::move(mods));
      // The hover depends on the documentation table alone, so a call to a function it does not
      // list gets a token but no hover here.
      if (const auto doc = docs::get_builtin_documentation(call->name))
        hover(span, HoverInfo{std::string(doc->signature), {}, std::string(doc->description)});
      return push_list(call->args, scope);
    }
    if (const auto* mc = node.kind.get_if<MethodCall>()) {
      // Pushed in reverse of the wanted order: arguments, name token, object. For `$obj->run(1)`
      // the tokens then come out as `$obj`, `run`, `1`.
      push_list(mc->args, scope);
      stack.push_back(Work{nullptr, scope, &node});
      return push(mc->object.get(), scope);
    }
    if (const auto* ic = node.kind.get_if<IndirectCall>()) {
      // The name token needs no postponing here, because in `new Foo(1)` the method stands before
      // the object.
      if (const auto at = find_in_node(node, ic->method)) token(base::ByteSpan{*at, *at + ic->method.size()}, TT::Method);
      push_list(ic->args, scope);
      return push(ic->object.get(), scope);
    }
  }
};

} // namespace

// Offsets in the tree index into `text`, so `root` must have been parsed from this same text.
SemanticAnalyzer SemanticAnalyzer::analyze_with_source(const Node& root, std::string_view text) {
  SemanticAnalyzer model;
  model.symbol_table = SymbolExtractor::new_with_source(text).extract(root);
  model.class_models = classes::ClassModelBuilder().build(root);
  model.export_metadata = classes::build_file_export_metadata(root);
  model.package_edges = classes::extract_package_edges(root);
  // Derived from the class models, so it has to run after they are built.
  model.generated_members = derive_generated_members(model.class_models);
  // The model keeps its own copy of the text, and it must be set before the walker is made: the
  // constructor reads the NAME section and the line feeds from it.
  model.source = std::string(text);
  Walker walker(model);
  walker.run(root);
  return model;
}

} // namespace vandrel::semantic::model
