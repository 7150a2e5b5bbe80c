// The syntax tree: `Node` (a kind plus its byte span) and `NodeKind`, the closed
// set of 70 node kinds. Trees may be arbitrarily deep (generated code), so
// destruction, copy, equality and the S-expression dump all work with heap
// stacks instead of recursion. A finished tree is only read; any number of
// threads may read the same tree at once.
#pragma once

#include "base/byte_span.hpp"
#include "lexer/token_kind.hpp"
#include "parser/syntax/parse_error.hpp"
#include "parser/syntax/node_arena.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel::parser {

class Node;

// An owned child that is always present (never null in a tree the parser built).
using Child = std::unique_ptr<Node>;
// An owned child that may be absent (null).
using OptionalChild = std::unique_ptr<Node>;

// The token at which a parse failure was detected, kept in `Error` nodes.
// Unlike the parser's look-ahead token it owns its text, so the tree does not
// borrow the source; copies of a tree share the text.
struct FoundToken {
  lexer::TokenKind kind = lexer::TokenKind::Eof;
  std::shared_ptr<const std::string> text; // null reads as empty
  std::size_t start = 0;
  std::size_t end = 0;

  static FoundToken from(const lexer::ParserToken& token);
  std::string_view text_view() const { return text ? std::string_view(*text) : std::string_view(); }

  // Compares the text by content, not by identity.
  friend bool operator==(const FoundToken& a, const FoundToken& b) {
    return a.kind == b.kind && a.start == b.start && a.end == b.end && a.text_view() == b.text_view();
  }
};

// Old offset -> new offset after an edit: offsets from `split` on move by
// `delta`; offsets strictly between `lo` and `hi` have no image. With
// `guarded`, a subtree holding a heredoc body, a format, a data section or an
// error's found token over [guard_lo, guard_hi) cannot be moved (their texts
// are kept, not re-read).
struct OffsetMove {
  std::size_t split = 0;
  std::ptrdiff_t delta = 0;
  std::size_t lo = 0, hi = 0;
  bool guarded = false;
  std::size_t guard_lo = 0, guard_hi = 0;

  // Maps `p` in place; false when it has no image.
  bool operator()(std::size_t& p) const {
    if (lo < p && p < hi) return false;
    if (p >= split) p = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + delta);
    return true;
  }
};

// Each kind lists its fields once, in declaration order, so that copy,
// equality, child walks and the debug form are written generically.
#define VANDREL_NODE_FIELDS(...)                                   \
  auto fields() { return std::tie(__VA_ARGS__); }                  \
  auto fields() const { return std::tie(__VA_ARGS__); }            \
  static constexpr std::string_view field_names{#__VA_ARGS__}
#define VANDREL_NODE_NO_FIELDS                                     \
  std::tuple<> fields() const { return {}; }                      \
  static constexpr std::string_view field_names{}

// Every kind also declares `holds_raw_text`: whether its fields keep source
// text beyond what its children cover (a pattern, a quoted body, a name, an
// attribute list), so that blanks inside its span may matter. A change in
// the blanks between the children of a kind without raw text cannot change
// the tree's shape. A kind that leaves it out does not compile.
//
// Every field but the node lists has a default member initializer, so that
// designated initializers may leave fields out. Node lists have none: their
// defaulted constructor would be instantiated here, while `Node` is still
// incomplete. Name them (`.args = {}`) when leaving them out.
namespace kinds {

using base::ByteSpan;
using Strings = std::vector<std::string>;
using NodeList = std::vector<Node>;
using NodePairs = std::vector<std::pair<Node, Node>>;
using CatchClauses = std::vector<std::pair<std::optional<std::string>, Node>>;

struct Program { NodeList statements; VANDREL_NODE_FIELDS(statements); static constexpr bool holds_raw_text = false; };
struct ExpressionStatement { Child expression{}; VANDREL_NODE_FIELDS(expression); static constexpr bool holds_raw_text = false; };
struct VariableDeclaration {
  std::string declarator{}; Child variable{}; Strings attributes{}; OptionalChild initializer{};
  VANDREL_NODE_FIELDS(declarator, variable, attributes, initializer);
  static constexpr bool holds_raw_text = true;
  // The declared variable and its initializer (null when none). `local $x =
  // v` arrives as a declaration of the whole assignment: its left side is the
  // variable, its right side the initializer.
  std::pair<const Node*, const Node*> declared_and_initializer() const;
};
struct VariableListDeclaration {
  std::string declarator{}; NodeList variables; Strings attributes{}; OptionalChild initializer{};
  VANDREL_NODE_FIELDS(declarator, variables, attributes, initializer);
  static constexpr bool holds_raw_text = true;
};
struct NestedVariableList { NodeList items; VANDREL_NODE_FIELDS(items); static constexpr bool holds_raw_text = false; };
struct Variable { std::string sigil{}; std::string name{}; VANDREL_NODE_FIELDS(sigil, name); static constexpr bool holds_raw_text = true; };
struct VariableWithAttributes { Child variable{}; Strings attributes{}; VANDREL_NODE_FIELDS(variable, attributes); static constexpr bool holds_raw_text = true; };
struct Assignment { Child lhs{}; Child rhs{}; std::string op{}; VANDREL_NODE_FIELDS(lhs, rhs, op); static constexpr bool holds_raw_text = false; };
struct Binary { std::string op{}; Child left{}; Child right{}; VANDREL_NODE_FIELDS(op, left, right); static constexpr bool holds_raw_text = false; };
struct Ternary {
  Child condition{}; Child then_expr{}; Child else_expr{};
  VANDREL_NODE_FIELDS(condition, then_expr, else_expr);
  static constexpr bool holds_raw_text = false;
};
struct Unary { std::string op{}; Child operand{}; VANDREL_NODE_FIELDS(op, operand); static constexpr bool holds_raw_text = false; };
struct Diamond { VANDREL_NODE_NO_FIELDS; static constexpr bool holds_raw_text = false; };
struct Ellipsis { VANDREL_NODE_NO_FIELDS; static constexpr bool holds_raw_text = false; };
struct Undef { VANDREL_NODE_NO_FIELDS; static constexpr bool holds_raw_text = false; };
struct Readline { std::optional<std::string> filehandle{}; VANDREL_NODE_FIELDS(filehandle); static constexpr bool holds_raw_text = true; };
struct Glob { std::string pattern{}; VANDREL_NODE_FIELDS(pattern); static constexpr bool holds_raw_text = true; };
struct Typeglob { std::string name{}; VANDREL_NODE_FIELDS(name); static constexpr bool holds_raw_text = true; };
struct Number { std::string value{}; VANDREL_NODE_FIELDS(value); static constexpr bool holds_raw_text = true; };
struct String { std::string value{}; bool interpolated = false; VANDREL_NODE_FIELDS(value, interpolated); static constexpr bool holds_raw_text = true; };
struct Heredoc {
  std::string delimiter{}; std::string content{};
  bool interpolated = false; bool indented = false; bool command = false;
  std::optional<ByteSpan> body_span{};
  VANDREL_NODE_FIELDS(delimiter, content, interpolated, indented, command, body_span);
  static constexpr bool holds_raw_text = true;
};
struct ArrayLiteral { NodeList elements; VANDREL_NODE_FIELDS(elements); static constexpr bool holds_raw_text = false; };
struct HashLiteral { NodePairs pairs; VANDREL_NODE_FIELDS(pairs); static constexpr bool holds_raw_text = false; };
struct Block { NodeList statements; VANDREL_NODE_FIELDS(statements); static constexpr bool holds_raw_text = false; };
struct Eval { Child block{}; VANDREL_NODE_FIELDS(block); static constexpr bool holds_raw_text = false; };
struct Do { Child block{}; VANDREL_NODE_FIELDS(block); static constexpr bool holds_raw_text = false; };
struct Defer { Child block{}; VANDREL_NODE_FIELDS(block); static constexpr bool holds_raw_text = false; };
struct Try {
  Child body{}; CatchClauses catch_blocks; OptionalChild finally_block{};
  VANDREL_NODE_FIELDS(body, catch_blocks, finally_block);
  static constexpr bool holds_raw_text = false;
};
struct If {
  Child condition{}; Child then_branch{}; NodePairs elsif_branches; OptionalChild else_branch{};
  std::optional<std::string> keyword{};
  VANDREL_NODE_FIELDS(condition, then_branch, elsif_branches, else_branch, keyword);
  static constexpr bool holds_raw_text = false;
};
struct LabeledStatement { std::string label{}; Child statement{}; VANDREL_NODE_FIELDS(label, statement); static constexpr bool holds_raw_text = false; };
struct While {
  Child condition{}; Child body{}; OptionalChild continue_block{}; std::optional<std::string> keyword{};
  VANDREL_NODE_FIELDS(condition, body, continue_block, keyword);
  static constexpr bool holds_raw_text = false;
};
struct Tie { Child variable{}; Child package{}; NodeList args; VANDREL_NODE_FIELDS(variable, package, args); static constexpr bool holds_raw_text = false; };
struct Untie { Child variable{}; VANDREL_NODE_FIELDS(variable); static constexpr bool holds_raw_text = false; };
struct For {
  OptionalChild init{}; OptionalChild condition{}; OptionalChild update{}; Child body{};
  OptionalChild continue_block{};
  VANDREL_NODE_FIELDS(init, condition, update, body, continue_block);
  static constexpr bool holds_raw_text = false;
};
struct Foreach {
  Child variable{}; Child list{}; Child body{}; OptionalChild continue_block{};
  VANDREL_NODE_FIELDS(variable, list, body, continue_block);
  static constexpr bool holds_raw_text = false;
};
struct Given { Child expr{}; Child body{}; VANDREL_NODE_FIELDS(expr, body); static constexpr bool holds_raw_text = false; };
struct When { Child condition{}; Child body{}; VANDREL_NODE_FIELDS(condition, body); static constexpr bool holds_raw_text = false; };
struct Default { Child body{}; VANDREL_NODE_FIELDS(body); static constexpr bool holds_raw_text = false; };
struct StatementModifier {
  Child statement{}; std::string modifier{}; Child condition{};
  VANDREL_NODE_FIELDS(statement, modifier, condition);
  static constexpr bool holds_raw_text = false;
};
struct Subroutine {
  std::optional<std::string> name{}; std::optional<ByteSpan> name_span{};
  std::optional<std::string> declarator{}; OptionalChild prototype{}; OptionalChild signature{};
  Strings attributes{}; Child body{};
  VANDREL_NODE_FIELDS(name, name_span, declarator, prototype, signature, attributes, body);
  static constexpr bool holds_raw_text = true;
};
struct Prototype { std::string content{}; VANDREL_NODE_FIELDS(content); static constexpr bool holds_raw_text = true; };
struct Signature { NodeList parameters; VANDREL_NODE_FIELDS(parameters); static constexpr bool holds_raw_text = false; };
struct MandatoryParameter { Child variable{}; VANDREL_NODE_FIELDS(variable); static constexpr bool holds_raw_text = false; };
struct OptionalParameter { Child variable{}; Child default_value{}; VANDREL_NODE_FIELDS(variable, default_value); static constexpr bool holds_raw_text = false; };
struct SlurpyParameter { Child variable{}; VANDREL_NODE_FIELDS(variable); static constexpr bool holds_raw_text = false; };
struct NamedParameter { Child variable{}; VANDREL_NODE_FIELDS(variable); static constexpr bool holds_raw_text = false; };
struct Method {
  std::string name{}; std::optional<ByteSpan> name_span{}; OptionalChild signature{};
  Strings attributes{}; Child body{};
  VANDREL_NODE_FIELDS(name, name_span, signature, attributes, body);
  static constexpr bool holds_raw_text = true;
};
struct Return { OptionalChild value{}; VANDREL_NODE_FIELDS(value); static constexpr bool holds_raw_text = false; };
struct LoopControl { std::string op{}; std::optional<std::string> label{}; VANDREL_NODE_FIELDS(op, label); static constexpr bool holds_raw_text = true; };
struct Goto { Child target{}; VANDREL_NODE_FIELDS(target); static constexpr bool holds_raw_text = false; };
struct MethodCall { Child object{}; std::string method{}; NodeList args; VANDREL_NODE_FIELDS(object, method, args); static constexpr bool holds_raw_text = false; };
struct FunctionCall { std::string name{}; NodeList args; VANDREL_NODE_FIELDS(name, args); static constexpr bool holds_raw_text = false; };
struct IndirectCall { std::string method{}; Child object{}; NodeList args; VANDREL_NODE_FIELDS(method, object, args); static constexpr bool holds_raw_text = false; };
struct Regex {
  std::string pattern{}; std::optional<std::string> replacement{}; std::string modifiers{};
  bool has_embedded_code = false;
  VANDREL_NODE_FIELDS(pattern, replacement, modifiers, has_embedded_code);
  static constexpr bool holds_raw_text = true;
};
struct Match {
  Child expr{}; std::string pattern{}; std::string modifiers{};
  bool has_embedded_code = false; bool negated = false;
  VANDREL_NODE_FIELDS(expr, pattern, modifiers, has_embedded_code, negated);
  static constexpr bool holds_raw_text = true;
};
struct Substitution {
  Child expr{}; std::string pattern{}; std::string replacement{}; std::string modifiers{};
  bool has_embedded_code = false; bool negated = false;
  VANDREL_NODE_FIELDS(expr, pattern, replacement, modifiers, has_embedded_code, negated);
  static constexpr bool holds_raw_text = true;
};
struct Transliteration {
  Child expr{}; std::string search{}; std::string replace{}; std::string modifiers{}; bool negated = false;
  VANDREL_NODE_FIELDS(expr, search, replace, modifiers, negated);
  static constexpr bool holds_raw_text = true;
};
struct Package {
  // `name` is the package alone; `package Foo 1.02;` keeps "1.02" apart.
  std::string name{}; ByteSpan name_span{}; OptionalChild block{}; std::optional<std::string> version{};
  VANDREL_NODE_FIELDS(name, name_span, block, version);
  static constexpr bool holds_raw_text = true;
};
struct Use {
  std::string module{}; Strings args{}; bool has_filter_risk = false;
  VANDREL_NODE_FIELDS(module, args, has_filter_risk);
  static constexpr bool holds_raw_text = true;
};
struct No {
  std::string module{}; Strings args{}; bool has_filter_risk = false;
  VANDREL_NODE_FIELDS(module, args, has_filter_risk);
  static constexpr bool holds_raw_text = true;
};
struct PhaseBlock {
  std::string phase{}; std::optional<ByteSpan> phase_span{}; Child block{};
  VANDREL_NODE_FIELDS(phase, phase_span, block);
  static constexpr bool holds_raw_text = true;
};
struct DataSection { std::string marker{}; std::optional<std::string> body{}; VANDREL_NODE_FIELDS(marker, body); static constexpr bool holds_raw_text = true; };
struct Class {
  std::string name{}; std::optional<ByteSpan> name_span{}; Strings parents{}; Child body{};
  VANDREL_NODE_FIELDS(name, name_span, parents, body);
  static constexpr bool holds_raw_text = true;
};
struct Format {
  std::string name{}; std::optional<ByteSpan> name_span{}; std::string body{};
  VANDREL_NODE_FIELDS(name, name_span, body);
  static constexpr bool holds_raw_text = true;
};
struct Identifier { std::string name{}; VANDREL_NODE_FIELDS(name); static constexpr bool holds_raw_text = true; };
// A statement the parser gave up on keeps the error that stopped it, offsets
// and all, so that moving the tree moves the error with it; `message` is for
// repairs that record no error ("Incomplete arrow expression").
struct Error {
  std::string message{}; std::vector<lexer::TokenKind> expected{}; std::optional<FoundToken> found{};
  OptionalChild partial{}; std::optional<ParseError> cause{};
  VANDREL_NODE_FIELDS(message, expected, found, partial, cause);
  // The display text: the cause's when there is one.
  std::string text() const { return cause ? cause->display() : message; }
  static constexpr bool holds_raw_text = true;
};
struct MissingExpression { VANDREL_NODE_NO_FIELDS; static constexpr bool holds_raw_text = false; };
struct MissingStatement { VANDREL_NODE_NO_FIELDS; static constexpr bool holds_raw_text = false; };
struct MissingIdentifier { VANDREL_NODE_NO_FIELDS; static constexpr bool holds_raw_text = false; };
struct MissingBlock { VANDREL_NODE_NO_FIELDS; static constexpr bool holds_raw_text = false; };
struct UnknownRest { VANDREL_NODE_NO_FIELDS; static constexpr bool holds_raw_text = true; };

} // namespace kinds

#undef VANDREL_NODE_FIELDS
#undef VANDREL_NODE_NO_FIELDS

inline constexpr std::size_t kNodeKindCount = 70;

using NodeKindVariant = std::variant<
    kinds::Program, kinds::ExpressionStatement, kinds::VariableDeclaration,
    kinds::VariableListDeclaration, kinds::NestedVariableList, kinds::Variable,
    kinds::VariableWithAttributes, kinds::Assignment, kinds::Binary, kinds::Ternary,
    kinds::Unary, kinds::Diamond, kinds::Ellipsis, kinds::Undef, kinds::Readline,
    kinds::Glob, kinds::Typeglob, kinds::Number, kinds::String, kinds::Heredoc,
    kinds::ArrayLiteral, kinds::HashLiteral, kinds::Block, kinds::Eval, kinds::Do,
    kinds::Defer, kinds::Try, kinds::If, kinds::LabeledStatement, kinds::While,
    kinds::Tie, kinds::Untie, kinds::For, kinds::Foreach, kinds::Given, kinds::When,
    kinds::Default, kinds::StatementModifier, kinds::Subroutine, kinds::Prototype,
    kinds::Signature, kinds::MandatoryParameter, kinds::OptionalParameter,
    kinds::SlurpyParameter, kinds::NamedParameter, kinds::Method, kinds::Return,
    kinds::LoopControl, kinds::Goto, kinds::MethodCall, kinds::FunctionCall,
    kinds::IndirectCall, kinds::Regex, kinds::Match, kinds::Substitution,
    kinds::Transliteration, kinds::Package, kinds::Use, kinds::No, kinds::PhaseBlock,
    kinds::DataSection, kinds::Class, kinds::Format, kinds::Identifier, kinds::Error,
    kinds::MissingExpression, kinds::MissingStatement, kinds::MissingIdentifier,
    kinds::MissingBlock, kinds::UnknownRest>;

namespace detail {
template <class T, class... Ts>
constexpr std::size_t kind_index(std::variant<Ts...>*) {
  constexpr bool hits[] = {std::is_same_v<T, Ts>...};
  for (std::size_t i = 0; i < sizeof...(Ts); ++i)
    if (hits[i]) return i;
  return sizeof...(Ts);
}
} // namespace detail

// The declaration-order index of kind `T`; `kNodeKindCount` for other types.
template <class T>
inline constexpr std::size_t kind_index_v = detail::kind_index<T>(static_cast<NodeKindVariant*>(nullptr));
// True for the 70 kind structs.
template <class T>
inline constexpr bool is_node_kind_v = kind_index_v<T> < kNodeKindCount;

namespace detail {
// The kind at declaration index `I`.
template <std::size_t I>
using kind_at = std::variant_alternative_t<I, NodeKindVariant>;
} // namespace detail

namespace detail {
template <std::size_t... I>
constexpr std::array<bool, kNodeKindCount> raw_text_table(std::index_sequence<I...>) {
  return {kind_at<I>::holds_raw_text...};
}
} // namespace detail

// `holds_raw_text` of each kind, by index.
inline constexpr std::array<bool, kNodeKindCount> kHoldsRawText =
    detail::raw_text_table(std::make_index_sequence<kNodeKindCount>{});

// What a node is, with its fields. The kind's index is its position in the
// fixed declaration order (0 `Program` ... 69 `UnknownRest`).
// Copy is deep and equality structural (see operator== below); both, like
// destruction, are iterative.
//
// The kind lives in its own block from the node arena: a small header with
// the index, then the kind's struct, sized for that struct alone (a
// `Variable` takes 72 bytes, not the 160 of the largest kind). So a node is
// three words, and moving one (as every parse step does with its result)
// costs no field moves. A kind without a block (default-made or moved-from)
// reads as an empty `Program`; the first mutable access gives it one.
class NodeKind {
public:
  // The kinds as a type list, in index order.
  using Variant = NodeKindVariant;
  static_assert(std::variant_size_v<Variant> == kNodeKindCount);

  // An empty `Program`.
  NodeKind() noexcept = default;
  // Implicit from any kind value: `Node(span, kinds::Number{"1"})`.
  template <class T>
    requires(is_node_kind_v<std::remove_cvref_t<T>>)
  NodeKind(T&& value) : b_(make_block<std::remove_cvref_t<T>>(std::forward<T>(value))) {}

  // A kind built where it will live: `init` fills the fields of a default
  // `T` in place, so that no field is moved on the way (a short string's
  // move is a copy).
  template <class T, class Init>
    requires(is_node_kind_v<T>)
  static NodeKind make(Init&& init) {
    NodeKind kind;
    kind.b_ = make_block<T>();
    std::forward<Init>(init)(*payload<T>(kind.b_));
    return kind;
  }

  NodeKind(const NodeKind& other);
  NodeKind(NodeKind&& other) noexcept : b_(other.b_) { other.b_ = nullptr; }
  NodeKind& operator=(const NodeKind& other);
  // Takes the new value first: `other` may live inside the subtree being replaced.
  NodeKind& operator=(NodeKind&& other) noexcept {
    if (this != &other) {
      Block* old = b_;
      b_ = other.b_;
      other.b_ = nullptr;
      if (old) release(old);
    }
    return *this;
  }
  ~NodeKind() {
    if (b_) release(b_);
  }

  std::size_t index() const { return b_ ? b_->index : 0; }
  // The kind's name, e.g. "Program" or "UnknownRest"; a static text.
  std::string_view kind_name() const;
  // The name of the kind at `index` (empty when out of range).
  static std::string_view kind_name(std::size_t index);

  template <class T>
    requires(is_node_kind_v<T>)
  static constexpr std::size_t index_of() { return kind_index_v<T>; }
  // The kind's `holds_raw_text`.
  bool holds_raw_text() const { return kHoldsRawText[index()]; }

  template <class T> bool is() const { return index() == kind_index_v<T>; }
  template <class T> T* get_if() {
    if constexpr (std::is_same_v<T, kinds::Program>) {
      if (!b_) b_ = make_block<T>();
    }
    return b_ && b_->index == kind_index_v<T> ? payload<T>(b_) : nullptr;
  }
  template <class T> const T* get_if() const {
    if constexpr (std::is_same_v<T, kinds::Program>) {
      if (!b_) return &empty_program();
    }
    return b_ && b_->index == kind_index_v<T> ? payload<T>(static_cast<const Block*>(b_)) : nullptr;
  }
  // Replaces the kind with a default `T` and gives access to it.
  template <class T>
    requires(is_node_kind_v<T>)
  T& emplace() {
    Block* fresh = make_block<T>();
    if (b_) release(b_);
    b_ = fresh;
    return *payload<T>(b_);
  }

  // Calls `f` with the kind's struct; every overload must return one type.
  template <class F> decltype(auto) visit(F&& f) {
    if (!b_) b_ = make_block<kinds::Program>();
    using R = std::invoke_result_t<F, kinds::Program&>;
    return dispatch<R, F, Block>(std::forward<F>(f), b_, std::make_index_sequence<kNodeKindCount>{});
  }
  template <class F> decltype(auto) visit(F&& f) const {
    using R = std::invoke_result_t<F, const kinds::Program&>;
    if (!b_) return static_cast<R>(std::forward<F>(f)(empty_program()));
    return dispatch<R, F, const Block>(std::forward<F>(f), b_, std::make_index_sequence<kNodeKindCount>{});
  }

  // Same kind with equal fields. The locations of the two nodes that hold
  // these kinds are not compared; those of every node below them are.
  friend bool operator==(const NodeKind& a, const NodeKind& b);

private:
  friend class Node;

  // The head of a kind's block; the kind's struct follows at `kPayloadOffset`.
  struct Block {
    std::uint32_t index;
  };
  // Arena blocks are aligned for pointers, and so is every kind.
  static constexpr std::size_t kPayloadOffset = alignof(void*);

  static void* payload_address(Block* b) { return reinterpret_cast<char*>(b) + kPayloadOffset; }

  template <class T> static T* payload(Block* b) {
    return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(b) + kPayloadOffset));
  }
  template <class T> static const T* payload(const Block* b) {
    return std::launder(reinterpret_cast<const T*>(reinterpret_cast<const char*>(b) + kPayloadOffset));
  }

  template <class R, class T, class F, class B>
  static R call_one(F&& f, B* b) {
    return static_cast<R>(std::forward<F>(f)(*payload<T>(b)));
  }
  template <class R, class F, class B, std::size_t... I>
  static R dispatch(F&& f, B* b, std::index_sequence<I...>) {
    using Fn = R (*)(F&&, B*);
    static constexpr Fn kTable[] = {&call_one<R, detail::kind_at<I>, F, B>...};
    return kTable[b->index](std::forward<F>(f), b);
  }

  // Blocks come from the node arena (node_arena.hpp).
  static void* allocate_block(std::size_t size);
  static void free_block(void* block) noexcept;
  // Destroys the kind and frees its block.
  static void release(Block* b) noexcept;
  static const kinds::Program& empty_program();

  template <class T, class... Args>
  static Block* make_block(Args&&... args) {
    static_assert(alignof(T) <= kPayloadOffset && kPayloadOffset + sizeof(T) <= node_arena::kMaxBlockSize);
    void* memory = allocate_block(kPayloadOffset + sizeof(T));
    auto* b = ::new (memory) Block{static_cast<std::uint32_t>(kind_index_v<T>)};
    try {
      if constexpr (sizeof...(Args) == 0) ::new (payload_address(b)) T();
      else ::new (payload_address(b)) T(std::forward<Args>(args)...);
    } catch (...) {
      free_block(memory);
      throw;
    }
    return b;
  }

  Block* b_ = nullptr;
};

// One node of the syntax tree: what it is and the half-open byte range of the
// source it covers. A node exclusively owns its subtree.
class Node {
public:
  NodeKind kind;
  base::ByteSpan location;

  Node() = default;
  Node(base::ByteSpan loc, NodeKind k) : kind(std::move(k)), location(loc) {}

  Node(const Node& other) = default; // NodeKind's copy is deep and iterative
  Node(Node&& other) noexcept = default;
  Node& operator=(const Node& other);
  // Takes the new value first: `other` may live inside the subtree being replaced.
  Node& operator=(Node&& other) noexcept {
    if (this != &other) {
      const base::ByteSpan loc = other.location;
      kind = std::move(other.kind);
      location = loc;
    }
    return *this;
  }
  // Iterative, so that destroying a very deep tree cannot exhaust the stack.
  // Moved-from nodes (most of those a parse destroys) own nothing.
  ~Node() {
    if (kind.b_) drop();
  }

  // Boxed children come from the node arena (node_arena.hpp).
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept {
    if (size == sizeof(Node)) node_arena::free(block);
    else ::operator delete(block);
  }

  // The direct children in walker order (list elements in list order,
  // optional children only when present). Valid while this node lives.
  std::vector<const Node*> children() const;
  // The same, for the rare steps that fill in an existing tree.
  std::vector<Node*> mutable_children();
  // Calls `fn(Node&)` on each child in the order of `children()`, without
  // building a list (for walks over whole trees).
  template <class Fn> void for_each_child(Fn&& fn) {
    visit_children([](void* f, Node& c) { (*static_cast<std::remove_reference_t<Fn>*>(f))(c); }, &fn);
  }
  // The same for read-only walks: `fn(const Node&)`.
  template <class Fn> void for_each_child(Fn&& fn) const {
    const_cast<Node*>(this)->for_each_child([&fn](Node& c) { fn(static_cast<const Node&>(c)); });
  }
  // Calls `fn(std::size_t&)` on every source offset this node holds itself:
  // its span's ends and those its fields keep (a heredoc's body, the found
  // token and the cause of an error), not its children's. Moving a tree
  // after an edit is this and `for_each_child`.
  template <class Fn> void for_each_own_offset(Fn&& fn) {
    visit_own_offsets([](void* f, std::size_t& p) { (*static_cast<std::remove_reference_t<Fn>*>(f))(p); }, &fn);
  }

  // Moves every offset of this subtree (see `for_each_own_offset`) by
  // `move` in one pass, with no call per node or offset: moving the tail of
  // a large tree after each edit is most of a keystroke's tree work. False
  // when an offset has no image or the guard refused a node; the subtree is
  // then partly moved.
  bool move_offsets(const OffsetMove& move);

  // The S-expression text of this subtree, as shown to users (defined in sexp.cpp).
  std::string to_sexp() const;

  // Kind and location equal (the location of every node below included).
  bool operator==(const Node& other) const { return location == other.location && kind == other.kind; }

private:
  // Destroys the subtree (node.cpp).
  void drop() noexcept;
  void visit_children(void (*fn)(void*, Node&), void* state);
  void visit_own_offsets(void (*fn)(void*, std::size_t&), void* state);
};

inline Node make_node(base::ByteSpan loc, NodeKind kind) { return Node(loc, std::move(kind)); }
// Moves a node into an owned-child slot.
inline Child box(Node node) { return std::make_unique<Node>(std::move(node)); }
inline Child make_child(base::ByteSpan loc, NodeKind kind) { return box(Node(loc, std::move(kind))); }

// The statements of a program or a block; null for any other node.
inline const kinds::NodeList* statements_of(const Node& node) {
  if (const auto* p = node.kind.get_if<kinds::Program>()) return &p->statements;
  if (const auto* b = node.kind.get_if<kinds::Block>()) return &b->statements;
  return nullptr;
}

// Developer-facing one-level rendering: the kind's name and its fields by
// name, nested nodes shown as their kind and location. For logs and test output.
std::string debug_string(const NodeKind& kind);
std::string debug_string(const Node& node);
std::ostream& operator<<(std::ostream& os, const NodeKind& kind);
std::ostream& operator<<(std::ostream& os, const Node& node);

} // namespace vandrel::parser
