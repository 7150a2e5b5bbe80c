// `IndexVisitor`: one walk over a file's tree that records where names are
// read, written, called and imported, and which modules the file loads, into
// the file's `FileIndex` (or the index's leaner stored form, through
// `IndexRecords`). Declarations are not its business (the index's
// declaration walk records those). Single-use, single-threaded, never fails;
// the walk keeps its own work stack, so deep trees only grow the heap.
#pragma once

#include "base/line_index.hpp"
#include "parser/parse.hpp"
#include "workspace/index/workspace_index.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::workspace {

// Byte offsets to positions over one line index, as `offset_to_position`
// gives them, but cheap for offsets met mostly in increasing order: a
// conversion goes on from where the last one on the same line stopped, so a
// very long line (generated code) is walked once, not once per offset. A
// line or column beyond 32 bits (only in a text over 4 GiB) saturates at
// 2^32 - 1 instead of wrapping.
class PositionCursor {
public:
  explicit PositionCursor(const base::LineIndex& lines) : lines_(lines) {}
  base::Position at(std::size_t offset);
  IndexRange range(base::ByteSpan span) { return IndexRange{at(span.start), at(span.end)}; }

private:
  const base::LineIndex& lines_;
  std::size_t line_ = 0;
  std::size_t walked_ = 0;       // a character boundary on `line_`
  std::size_t walked_units_ = 0; // its UTF-16 column
};

// Receives a walk's records. `FileIndex` takes them through an adapter; the
// workspace index keeps them in its own compact form.
//
// A variable's reference carries its binding: the lexical declaration
// (`my`, `state`, `our` inside a block, a signature parameter) it resolves
// to, as that declaration's variable's start byte plus one, or
// `kNoBinding` for a package variable. References of one lexical belong to
// its scope alone; the index keeps them apart from same-named ones elsewhere.
inline constexpr std::uint32_t kNoBinding = 0;

class IndexRecords {
public:
  virtual void reference(std::string_view name, ReferenceKind kind, const IndexRange& range,
                         std::uint32_t binding) = 0;
  // `module` with "::" separators.
  virtual void dependency(std::string module) = 0;
  // A lexical declaration's binding, once per declaration, in walk order.
  virtual void lexical_declaration(std::uint32_t /*binding*/) {}

protected:
  ~IndexRecords() = default;
};

class IndexVisitor {
public:
  // `line_index` converts node offsets to positions and must outlive the visitor.
  IndexVisitor(const base::LineIndex& line_index, std::optional<std::string> current_package = std::string("main"))
      : positions_(line_index), current_package_(std::move(current_package)) {}

  // Records the references and dependencies of the subtree under `node`.
  void visit_node(const parser::Node& node, FileIndex& file);
  void visit_node(const parser::Node& node, IndexRecords& records);

  // `Read` references, all at `range`, for the variables written inside an
  // interpolating string or heredoc body.
  static void record_interpolated_variable_references(std::string_view content, const IndexRange& range,
                                                      FileIndex& file);
  static void record_interpolated_variable_references(std::string_view content, const IndexRange& range,
                                                      IndexRecords& records);

  const std::optional<std::string>& current_package() const { return current_package_; }

  // What the walk of one top-level statement read of the state the
  // statements before it left, and what it leaves for those after it. The
  // walk of the same statement from the same package, finding the same
  // bindings under these keys, records the same.
  struct StatementTrace {
    std::optional<std::string> package_before, package_after;
    // Each variable key looked up where no declaration of the statement
    // itself was in force, with the binding found; sorted, once each.
    std::vector<std::pair<std::string, std::uint32_t>> outer;
    // Its declarations outside every scope, visible after it; in order.
    std::vector<std::pair<std::string, std::uint32_t>> declared;
  };
  // Walks one statement of the program as `visit_node` of the whole
  // program walks it in turn, noting `trace`.
  void visit_statement(const parser::Node& statement, IndexRecords& records, StatementTrace& trace);
  // Moves the walk's state past a statement not walked (a caller replays
  // its records): `trace` as `visit_statement` noted it, its bindings
  // those of the current text.
  void pass_statement(const StatementTrace& trace);
  // The binding a variable key finds here, as a walk would record it.
  std::uint32_t binding_of(std::string_view key) const;
  IndexRange range(base::ByteSpan span) { return positions_.range(span); }

private:
  struct Scope {
    std::size_t declared_mark = 0; // `declared_` size on entry
    std::optional<std::string> package; // in force on entry, restored on leaving
  };

  IndexRange range_of(const parser::Node& node) { return positions_.range(node.location); }
  void enter_scope() { scopes_.push_back(Scope{declared_.size(), current_package_}); }
  void leave_scope();
  // Makes the variable `node` (attribute layers unwrapped) visible under
  // its key from here to the end of the current scope.
  void declare(const parser::Node& node, std::string_view declarator, IndexRecords& records);
  // `binding_of`, noted in the trace of the statement walked when no
  // declaration of its own answers.
  std::uint32_t lookup(std::string_view key);
  void make_visible(std::string_view key, std::uint32_t binding);
  void interpolated(std::string_view content, const IndexRange& range, IndexRecords& records);
  // `left` "::" `right`, and a variable's sigil and name, in a buffer
  // reused across records (valid until the next call).
  std::string_view joined(std::string_view left, std::string_view right);
  std::string_view variable_key(const parser::kinds::Variable& v);

  PositionCursor positions_;
  std::optional<std::string> current_package_;
  std::string key_buffer_;
  std::vector<Scope> scopes_;
  // Variable key -> the bindings visible under it, innermost last; and the
  // lists each declaration pushed to, so that leaving a scope pops them.
  // Each binding with the traced statement that declared it (0: none).
  struct Visible {
    std::uint32_t binding = kNoBinding;
    std::uint32_t statement = 0;
  };
  TextMap<std::vector<Visible>> visible_;
  std::vector<std::vector<Visible>*> declared_;
  StatementTrace* trace_ = nullptr;
  std::uint32_t statement_ = 0; // the traced statements so far
};

// Records `kind` under `name` in `file` at `range`.
void record_reference(FileIndex& file, std::string_view name, ReferenceKind kind, const IndexRange& range);

// The bareword names an `import` call's arguments spell.
std::vector<std::string> extract_manual_import_symbols(const std::vector<parser::Node>& args);
// Module names in the arguments of `with` or `extends`.
std::vector<std::string> extract_module_names_from_call_args(const std::vector<parser::Node>& args);
// The module a `require` loads, when its argument names one.
std::optional<std::string> extract_module_name_from_require_args(const std::vector<parser::Node>& args);
// Module names, without repeats, in the argument texts of `use base` / `use parent`.
std::vector<std::string> extract_module_names_from_use_args(const std::vector<std::string>& args);
// One candidate module name cleaned of quotes and brackets, or none.
std::optional<std::string> normalize_module_name(std::string_view candidate);

} // namespace vandrel::workspace
