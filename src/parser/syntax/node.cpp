// Tree operations that do not depend on a node's shape: child lists, deep copy,
// structural equality, destruction, kind names and the debug rendering.
// All walks keep their pending work on the heap, never on the machine stack.
#include "parser/syntax/node.hpp"
#include "parser/syntax/node_arena.hpp"
#include "parser/syntax/escapes.hpp"

#include <array>
#include <cstdio>
#include <new>
#include <ostream>

namespace vandrel::parser {

namespace {

using kinds::CatchClauses;
using kinds::NodeList;
using kinds::NodePairs;

template <class F>
inline constexpr bool is_child_v = std::is_same_v<std::remove_const_t<F>, Child>;
template <class F>
inline constexpr bool is_list_v = std::is_same_v<std::remove_const_t<F>, NodeList>;
template <class F>
inline constexpr bool is_pairs_v = std::is_same_v<std::remove_const_t<F>, NodePairs>;
template <class F>
inline constexpr bool is_catches_v = std::is_same_v<std::remove_const_t<F>, CatchClauses>;
template <class F>
inline constexpr bool holds_nodes_v = is_child_v<F> || is_list_v<F> || is_pairs_v<F> || is_catches_v<F>;

// Field types that hold no source offset (and no node).
template <class F>
inline constexpr bool kOffsetFree =
    std::is_same_v<F, std::string> || std::is_same_v<F, bool> || std::is_same_v<F, kinds::Strings> ||
    std::is_same_v<F, std::optional<std::string>> || std::is_same_v<F, std::vector<lexer::TokenKind>>;

// Calls `fn` on every field of `k`, in declaration order.
template <class K, class Fn>
void for_each_field(K& k, Fn&& fn) {
  std::apply([&](auto&... f) { (fn(f), ...); }, k.fields());
}

// Calls `fn(a_field, b_field)` for the fields of two values of one kind, in
// declaration order, while `fn` returns true.
template <class A, class B, class Fn>
bool zip_fields(A& a, B& b, Fn&& fn) {
  auto ta = a.fields();
  auto tb = b.fields();
  constexpr std::size_t n = std::tuple_size_v<decltype(ta)>;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (fn(std::get<I>(ta), std::get<I>(tb)) && ...);
  }(std::make_index_sequence<n>{});
}

// Calls `fn` on each node held by one field, in child order; absent children
// are skipped.
template <class F, class Fn>
void for_each_node_in(F& field, Fn&& fn) {
  if constexpr (is_child_v<F>) {
    if (field) fn(*field);
  } else if constexpr (is_list_v<F>) {
    for (auto& n : field) fn(n);
  } else if constexpr (is_pairs_v<F>) {
    for (auto& p : field) {
      fn(p.first);
      fn(p.second);
    }
  } else if constexpr (is_catches_v<F>) {
    for (auto& c : field) fn(c.second);
  }
}

template <class K, class Fn>
void for_each_child(K& kind, Fn&& fn) {
  kind.visit([&](auto& k) { for_each_field(k, [&](auto& f) { for_each_node_in(f, fn); }); });
}

bool has_children(const NodeKind& kind) {
  bool any = false;
  for_each_child(kind, [&](const Node&) { any = true; });
  return any;
}

bool has_grandchildren(const NodeKind& kind) {
  bool any = false;
  for_each_child(kind, [&](const Node& c) { any = any || has_children(c.kind); });
  return any;
}

// Moves every child of `kind` into `out`, leaving `kind` without children.
void detach_children(NodeKind& kind, std::vector<Node>& out) {
  kind.visit([&](auto& k) {
    for_each_field(k, [&](auto& f) {
      using F = std::remove_reference_t<decltype(f)>;
      if constexpr (is_child_v<F>) {
        if (f) {
          out.push_back(std::move(*f));
          f.reset();
        }
      } else if constexpr (holds_nodes_v<F>) {
        for_each_node_in(f, [&](Node& n) { out.push_back(std::move(n)); });
        f.clear();
      }
    });
  });
}

struct CopyTask {
  const Node* src;
  Node* dst;
};

// Makes `dst` the same kind as `src` with every non-node field copied and
// every child slot sized and queued in `tasks` for its own copy.
void clone_shallow(const NodeKind& src, NodeKind& dst, std::vector<CopyTask>& tasks) {
  src.visit([&](const auto& s) {
    using T = std::remove_cvref_t<decltype(s)>;
    T& d = dst.template emplace<T>();
    zip_fields(d, s, [&](auto& df, const auto& sf) {
      using F = std::remove_reference_t<decltype(df)>;
      if constexpr (is_child_v<F>) {
        if (sf) {
          df = std::make_unique<Node>();
          tasks.push_back({sf.get(), df.get()});
        }
      } else if constexpr (is_list_v<F>) {
        df.resize(sf.size());
        for (std::size_t i = 0; i < sf.size(); ++i) tasks.push_back({&sf[i], &df[i]});
      } else if constexpr (is_pairs_v<F>) {
        df.resize(sf.size());
        for (std::size_t i = 0; i < sf.size(); ++i) {
          tasks.push_back({&sf[i].first, &df[i].first});
          tasks.push_back({&sf[i].second, &df[i].second});
        }
      } else if constexpr (is_catches_v<F>) {
        df.resize(sf.size());
        for (std::size_t i = 0; i < sf.size(); ++i) {
          df[i].first = sf[i].first;
          tasks.push_back({&sf[i].second, &df[i].second});
        }
      } else {
        df = sf; // strings, flags, spans; a found token shares its text
      }
      return true;
    });
  });
}

using PairStack = std::vector<std::pair<const Node*, const Node*>>;

// Compares the variants and non-node fields of two kinds and queues their
// children pairwise; false at the first difference found here.
bool shallow_equal(const NodeKind& a, const NodeKind& b, PairStack& pending) {
  if (a.index() != b.index()) return false;
  return a.visit([&](const auto& x) {
    using T = std::remove_cvref_t<decltype(x)>;
    const T& y = *b.template get_if<T>();
    return zip_fields(x, y, [&](const auto& fx, const auto& fy) {
      using F = std::remove_reference_t<decltype(fx)>;
      if constexpr (is_child_v<F>) {
        if (!fx || !fy) return !fx && !fy;
        pending.emplace_back(fx.get(), fy.get());
        return true;
      } else if constexpr (is_list_v<F>) {
        if (fx.size() != fy.size()) return false;
        for (std::size_t i = 0; i < fx.size(); ++i) pending.emplace_back(&fx[i], &fy[i]);
        return true;
      } else if constexpr (is_pairs_v<F>) {
        if (fx.size() != fy.size()) return false;
        for (std::size_t i = 0; i < fx.size(); ++i) {
          pending.emplace_back(&fx[i].first, &fy[i].first);
          pending.emplace_back(&fx[i].second, &fy[i].second);
        }
        return true;
      } else if constexpr (is_catches_v<F>) {
        if (fx.size() != fy.size()) return false;
        for (std::size_t i = 0; i < fx.size(); ++i) {
          if (fx[i].first != fy[i].first) return false;
          pending.emplace_back(&fx[i].second, &fy[i].second);
        }
        return true;
      } else {
        return fx == fy;
      }
    });
  });
}

constexpr std::array<std::string_view, kNodeKindCount> kKindNames = {
    "Program", "ExpressionStatement", "VariableDeclaration", "VariableListDeclaration",
    "NestedVariableList", "Variable", "VariableWithAttributes", "Assignment", "Binary",
    "Ternary", "Unary", "Diamond", "Ellipsis", "Undef", "Readline", "Glob", "Typeglob",
    "Number", "String", "Heredoc", "ArrayLiteral", "HashLiteral", "Block", "Eval", "Do",
    "Defer", "Try", "If", "LabeledStatement", "While", "Tie", "Untie", "For", "Foreach",
    "Given", "When", "Default", "StatementModifier", "Subroutine", "Prototype", "Signature",
    "MandatoryParameter", "OptionalParameter", "SlurpyParameter", "NamedParameter", "Method",
    "Return", "LoopControl", "Goto", "MethodCall", "FunctionCall", "IndirectCall", "Regex",
    "Match", "Substitution", "Transliteration", "Package", "Use", "No", "PhaseBlock",
    "DataSection", "Class", "Format", "Identifier", "Error", "MissingExpression",
    "MissingStatement", "MissingIdentifier", "MissingBlock", "UnknownRest",
};

// --- debug rendering -------------------------------------------------------

void debug_text(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    if (const auto escape = short_escape(c); !escape.empty()) {
      out += escape;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void debug_span(std::string& out, base::ByteSpan s) {
  out += std::to_string(s.start);
  out += "..";
  out += std::to_string(s.end);
}

void debug_node_ref(std::string& out, const Node& n) {
  out += n.kind.kind_name();
  out += '@';
  debug_span(out, n.location);
}

template <class F>
void debug_value(std::string& out, const F& v) {
  if constexpr (std::is_same_v<F, std::string>) {
    debug_text(out, v);
  } else if constexpr (std::is_same_v<F, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<F, base::ByteSpan>) {
    debug_span(out, v);
  } else if constexpr (std::is_same_v<F, Node>) {
    debug_node_ref(out, v);
  } else if constexpr (std::is_same_v<F, Child>) {
    if (v) debug_node_ref(out, *v);
    else out += "None";
  } else if constexpr (std::is_same_v<F, ParseError>) {
    debug_text(out, v.display());
  } else if constexpr (std::is_same_v<F, lexer::TokenKind>) {
    out += lexer::token_kind::display_name(v);
  } else if constexpr (std::is_same_v<F, FoundToken>) {
    out += "Token { kind: ";
    out += lexer::token_kind::display_name(v.kind);
    out += ", text: ";
    debug_text(out, v.text_view());
    out += ", start: " + std::to_string(v.start) + ", end: " + std::to_string(v.end) + " }";
  } else if constexpr (requires { v.has_value(); }) { // optional
    if (v) {
      out += "Some(";
      debug_value(out, *v);
      out += ')';
    } else {
      out += "None";
    }
  } else if constexpr (requires { v.first; v.second; }) { // pair
    out += '(';
    debug_value(out, v.first);
    out += ", ";
    debug_value(out, v.second);
    out += ')';
  } else { // vector
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      debug_value(out, e);
    }
    out += ']';
  }
}

} // namespace

// --- FoundToken --------------------------------------------------------------

FoundToken FoundToken::from(const lexer::ParserToken& token) {
  return FoundToken{token.kind, std::make_shared<const std::string>(token.text), token.start, token.end};
}

// --- NodeKind ---------------------------------------------------------------

NodeKind::NodeKind(const NodeKind& other) {
  std::vector<CopyTask> tasks;
  clone_shallow(other, *this, tasks);
  while (!tasks.empty()) {
    const CopyTask t = tasks.back();
    tasks.pop_back();
    t.dst->location = t.src->location;
    clone_shallow(t.src->kind, t.dst->kind, tasks);
  }
}

NodeKind& NodeKind::operator=(const NodeKind& other) {
  if (this != &other) {
    NodeKind copy(other);
    std::swap(b_, copy.b_);
  }
  return *this;
}

static_assert(alignof(Node) <= alignof(void*));

void* NodeKind::allocate_block(std::size_t size) { return node_arena::allocate(size); }

void NodeKind::free_block(void* block) noexcept { node_arena::free(block); }

namespace {
struct DestroyKind {
  template <class T>
  void operator()(T& kind) const noexcept {
    std::destroy_at(&kind);
  }
};
} // namespace

void NodeKind::release(Block* b) noexcept {
  dispatch<void, DestroyKind, Block>(DestroyKind{}, b, std::make_index_sequence<kNodeKindCount>{});
  free_block(b);
}

const kinds::Program& NodeKind::empty_program() {
  static const kinds::Program empty;
  return empty;
}

std::string_view NodeKind::kind_name() const { return kKindNames[index()]; }

std::string_view NodeKind::kind_name(std::size_t index) {
  return index < kKindNames.size() ? kKindNames[index] : std::string_view();
}

bool operator==(const NodeKind& a, const NodeKind& b) {
  PairStack pending;
  if (!shallow_equal(a, b, pending)) return false;
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->location != y->location || !shallow_equal(x->kind, y->kind, pending)) return false;
  }
  return true;
}

std::pair<const Node*, const Node*> kinds::VariableDeclaration::declared_and_initializer() const {
  const Node* declared = variable.get();
  const Node* value = initializer.get();
  if (const auto* assignment = declared ? declared->kind.get_if<Assignment>() : nullptr; assignment && !value)
    return {assignment->lhs.get(), assignment->rhs.get()};
  return {declared, value};
}

// --- Node -------------------------------------------------------------------

Node& Node::operator=(const Node& other) {
  if (this != &other) {
    Node copy(other);
    *this = std::move(copy);
  }
  return *this;
}

namespace {
// Trees are destroyed recursively up to this depth, which costs no moves; a
// deeper subtree is taken apart with a heap stack, so the machine stack never
// holds more than this many destructor frames.
constexpr unsigned kRecursiveDropDepth = 256;
thread_local unsigned drop_depth = 0;
} // namespace

void Node::drop() noexcept {
  if (drop_depth < kRecursiveDropDepth) {
    ++drop_depth;
    NodeKind::Block* b = kind.b_;
    kind.b_ = nullptr;
    NodeKind::release(b); // destroys the subtree now
    --drop_depth;
    return;
  }
  if (!has_grandchildren(kind)) return;
  std::vector<Node> pending;
  detach_children(kind, pending);
  while (!pending.empty()) {
    Node n = std::move(pending.back());
    pending.pop_back();
    detach_children(n.kind, pending);
  } // `n` has no children left, so its own destructor returns at once
}

void* Node::operator new(std::size_t size) {
  return size == sizeof(Node) ? node_arena::allocate(size) : ::operator new(size);
}


std::vector<const Node*> Node::children() const {
  std::vector<const Node*> out;
  parser::for_each_child(kind, [&](const Node& c) { out.push_back(&c); });
  return out;
}

std::vector<Node*> Node::mutable_children() {
  std::vector<Node*> out;
  parser::for_each_child(kind, [&](Node& c) { out.push_back(&c); });
  return out;
}

void Node::visit_children(void (*fn)(void*, Node&), void* state) {
  parser::for_each_child(kind, [&](Node& c) { fn(state, c); });
}

void Node::visit_own_offsets(void (*fn)(void*, std::size_t&), void* state) {
  fn(state, location.start);
  fn(state, location.end);
  kind.visit([&](auto& k) {
    for_each_field(k, [&](auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (std::is_same_v<F, base::ByteSpan>) {
        fn(state, f.start);
        fn(state, f.end);
      } else if constexpr (std::is_same_v<F, std::optional<base::ByteSpan>> ||
                           std::is_same_v<F, std::optional<FoundToken>>) {
        if (f) {
          fn(state, f->start);
          fn(state, f->end);
        }
      } else if constexpr (std::is_same_v<F, std::optional<ParseError>>) {
        if (f) {
          std::size_t at = f->location();
          fn(state, at);
          f->set_location(at);
        }
      } else {
        static_assert(holds_nodes_v<F> || kOffsetFree<F>, "a field type that may hold an offset");
      }
    });
  });
}

namespace {

// Whether a kind's fields hold a node or an offset, or a guard looks at it:
// the kinds a tree move must look into. An empty `Program` (a kind-less
// node) is looked into.
template <class K>
constexpr bool holds_inner_offsets() {
  if constexpr (std::is_same_v<K, kinds::Heredoc> || std::is_same_v<K, kinds::Format> ||
                std::is_same_v<K, kinds::DataSection> || std::is_same_v<K, kinds::Error>)
    return true;
  using Fields = decltype(std::declval<K&>().fields());
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return (!kOffsetFree<std::remove_cvref_t<std::tuple_element_t<I, Fields>>> || ...);
  }(std::make_index_sequence<std::tuple_size_v<Fields>>{});
}
template <std::size_t... I>
constexpr std::array<bool, kNodeKindCount> inner_offsets_table(std::index_sequence<I...>) {
  return {holds_inner_offsets<detail::kind_at<I>>()...};
}
constexpr std::array<bool, kNodeKindCount> kHoldsInnerOffsets =
    inner_offsets_table(std::make_index_sequence<kNodeKindCount>{});
static_assert(kHoldsInnerOffsets[0] && !kHoldsInnerOffsets[kind_index_v<kinds::Variable>] &&
              kHoldsInnerOffsets[kind_index_v<kinds::DataSection>] && kHoldsInnerOffsets[kind_index_v<kinds::Unary>]);

// The walk of `Node::move_offsets`. Subtrees are walked by recursion up to a
// fixed depth (a call per node costs less than a heap stack's push and pop);
// deeper ones wait on a heap stack, so the machine stack stays bounded. A
// plain shift (no split, hole or guard: every offset moves) maps an offset
// with one addition.
template <bool kPlain>
class OffsetMover {
public:
  explicit OffsetMover(const OffsetMove& move) : move_(move) {}

  bool run(Node& root) {
    node(root);
    while (!deferred_.empty()) {
      Node* n = deferred_.back();
      deferred_.pop_back();
      node(*n);
    }
    return ok_;
  }

  void node(Node& n) {
    offset(n.location.start);
    offset(n.location.end);
    n.kind.visit([&](auto& k) { fields(n, k); });
  }

private:
  static constexpr unsigned kMaxDepth = 200;

  void offset(std::size_t& p) {
    if constexpr (kPlain) {
      p = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + move_.delta);
    } else {
      if (!move_(p)) ok_ = false;
    }
  }

  bool over_guard(std::size_t start, std::size_t end) const {
    return start < move_.guard_hi && move_.guard_lo < end;
  }

  // Inlined into the walk of each kind's fields, so that a leaf whose kind
  // keeps no offset (a name, a number) costs no call.
  [[gnu::always_inline]] void child(Node& c) {
    if (!kHoldsInnerOffsets[c.kind.index()]) {
      offset(c.location.start);
      offset(c.location.end);
      return;
    }
    descend(c);
  }

  void descend(Node& c) {
    if (depth_ >= kMaxDepth) {
      deferred_.push_back(&c);
      return;
    }
    ++depth_;
    node(c);
    --depth_;
  }

  template <class K>
  void fields(Node& n, K& k) {
    if constexpr (!kPlain) {
      if (move_.guarded) {
        if constexpr (std::is_same_v<K, kinds::Heredoc>) {
          if (k.body_span && over_guard(k.body_span->start, k.body_span->end)) ok_ = false;
        } else if constexpr (std::is_same_v<K, kinds::Format> || std::is_same_v<K, kinds::DataSection>) {
          if (over_guard(n.location.start, n.location.end)) ok_ = false;
        } else if constexpr (std::is_same_v<K, kinds::Error>) {
          if (k.found && over_guard(k.found->start, k.found->end)) ok_ = false;
        }
      }
    } else {
      (void)n;
    }
    for_each_field(k, [&](auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (std::is_same_v<F, base::ByteSpan>) {
        offset(f.start);
        offset(f.end);
      } else if constexpr (std::is_same_v<F, std::optional<base::ByteSpan>> ||
                           std::is_same_v<F, std::optional<FoundToken>>) {
        if (f) {
          offset(f->start);
          offset(f->end);
        }
      } else if constexpr (std::is_same_v<F, std::optional<ParseError>>) {
        if (f) {
          std::size_t at = f->location();
          offset(at);
          f->set_location(at);
        }
      } else if constexpr (is_child_v<F>) {
        if (f) child(*f);
      } else if constexpr (is_list_v<F>) {
        for (Node& c : f) child(c);
      } else if constexpr (holds_nodes_v<F>) {
        for_each_node_in(f, [&](Node& c) { child(c); });
      } else {
        static_assert(kOffsetFree<F>, "a field type that may hold an offset");
      }
    });
  }

  const OffsetMove& move_;
  bool ok_ = true;
  unsigned depth_ = 0;
  std::vector<Node*> deferred_;
};

} // namespace

bool Node::move_offsets(const OffsetMove& move) {
  // Nothing lies inside an empty hole, and a split at 0 moves every offset.
  if (!move.guarded && move.split == 0 && (move.hi <= move.lo || move.hi - move.lo == 1)) {
    // A text typed and taken back leaves the tree two versions old where it
    // was: its tail then owes no shift, and walking it would change nothing.
    if (move.delta == 0) return true;
    return OffsetMover<true>(move).run(*this);
  }
  return OffsetMover<false>(move).run(*this);
}

// --- debug rendering ----------------------------------------------------------

std::string debug_string(const NodeKind& kind) {
  std::string out(kind.kind_name());
  kind.visit([&](const auto& k) {
    std::string_view names = k.field_names;
    if (names.empty()) return;
    out += " { ";
    bool first = true;
    for_each_field(k, [&](const auto& f) {
      const std::size_t comma = names.find(',');
      const std::string_view name = names.substr(0, comma);
      names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
      while (!names.empty() && names.front() == ' ') names.remove_prefix(1);
      if (!first) out += ", ";
      first = false;
      out += name;
      out += ": ";
      debug_value(out, f);
    });
    out += " }";
  });
  return out;
}

std::string debug_string(const Node& node) {
  std::string out = "Node { kind: ";
  out += debug_string(node.kind);
  out += ", location: ";
  debug_span(out, node.location);
  out += " }";
  return out;
}

std::ostream& operator<<(std::ostream& os, const NodeKind& kind) { return os << debug_string(kind); }
std::ostream& operator<<(std::ostream& os, const Node& node) { return os << debug_string(node); }

} // namespace vandrel::parser
