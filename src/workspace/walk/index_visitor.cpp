// The index visitor's walk and the readers of module and import lists it
// uses. Steps that must come after a child's walk (a method call's records
// follow its receiver's, a loop variable's write follows the continue
// block's) are queued on the same work stack as the children.
#include "workspace/walk/index_visitor.hpp"

#include "base/text.hpp"
#include "lexer/builtins.hpp"
#include "lexer/unicode.hpp"
#include "semantic/classes/names.hpp"
#include "workspace/walk/index_text.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace vandrel::workspace {
namespace {

using namespace parser::kinds;
using parser::Node;


// The old package separator `'` written as `::`.
std::string with_double_colons(std::string_view module) { return base::replace_all(module, "'", "::"); }

void add_module(IndexRecords& records, std::string_view module) { records.dependency(with_double_colons(module)); }

// A `FileIndex` as the target of a walk.
class FileIndexRecords final : public IndexRecords {
public:
  explicit FileIndexRecords(FileIndex& file) : file_(file) {}
  void reference(std::string_view name, ReferenceKind kind, const IndexRange& range, std::uint32_t) override {
    record_reference(file_, name, kind, range);
  }
  void dependency(std::string module) override { file_.dependencies.insert(std::move(module)); }

private:
  FileIndex& file_;
};

std::uint32_t visitor_saturated_u32(std::size_t value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

// perl's functions that take a handle or program word first.
bool is_handle_first(std::string_view name) {
  return name == "print" || name == "printf" || name == "say" || name == "exec" || name == "system";
}

bool is_bareword(std::string_view text) {
  if (text.empty() || !detail::is_word_start(text.front())) return false;
  return std::all_of(text.begin(), text.end(), detail::is_word_char);
}

// An import-list word cleaned as barewords are: white space, double quotes,
// single quotes, white space; only plain identifiers are kept.
std::optional<std::string> clean_import_word(std::string_view text) {
  text = base::trim(text, base::unicode_white_space);
  text = base::trim(text, "\"");
  text = base::trim(text, "'");
  text = base::trim(text, base::unicode_white_space);
  if (text.empty() || text == "," || !is_bareword(text)) return std::nullopt;
  return std::string(text);
}

bool is_alnum(char32_t c) { return lexer::is_unicode_alphanumeric(c); }

struct Step {
  enum class Op : unsigned char {
    Visit,
    MethodCallRecords,
    VariableWrite, // `node` is a `Variable`: a loop variable, or one `local` gives a new value

    EnterScope,
    LeaveScope,
    SetPackage,      // `node` is a `Package` or `Class`
    Declare,         // `node` is a `VariableDeclaration` or `VariableListDeclaration`
    DeclareSignature // `node` is a `Signature`
  };
  Op op = Op::Visit;
  const Node* node = nullptr;
};

// Calls `found(key)` for each variable written in an interpolating text.
template <class Found>
void scan_interpolated(std::string_view content, Found&& found) {
  if (content.size() >= 2 && ((content.front() == '\'' && content.back() == '\'') ||
                              (content.front() == '"' && content.back() == '"')))
    content = content.substr(1, content.size() - 2);
  std::size_t backslashes = 0;
  std::size_t i = 0;
  std::string key;
  while (i < content.size()) {
    const char c = content[i];
    if (c == '\\') {
      ++backslashes;
      ++i;
      continue;
    }
    const bool escaped = backslashes % 2 == 1;
    backslashes = 0;
    if ((c != '$' && c != '@') || escaped || i + 1 >= content.size()) {
      ++i;
      continue;
    }
    const bool braced = content[i + 1] == '{';
    const std::size_t start = i + 1 + (braced ? 1 : 0);
    if (start >= content.size() || !detail::is_word_start(content[start])) {
      ++i;
      continue;
    }
    std::size_t end = start + 1;
    while (end < content.size() && (detail::is_word_char(content[end]) || content[end] == ':')) ++end;
    if (braced && (end >= content.size() || content[end] != '}')) {
      ++i;
      continue;
    }
    key.assign(1, c).append(content.substr(start, end - start));
    found(std::string_view(key));
    i = braced ? end + 1 : end;
  }
}

std::uint32_t binding_at(std::size_t offset) {
  return offset >= UINT32_MAX - 1 ? UINT32_MAX : static_cast<std::uint32_t>(offset + 1);
}

// The line that holds `offset`, as `base::line_of_offset` finds it, looked
// for outwards from line `from`: the spans asked for come in file order with
// a declaration's end a few lines past its start, so the answer is near.
std::size_t line_near(const std::vector<std::size_t>& starts, std::size_t from, std::size_t offset) {
  if (from >= starts.size() || starts.front() > offset) return base::line_of_offset(starts, offset);
  // Widen [lo, hi) around `from` until starts[lo] <= offset < starts[hi].
  std::size_t lo = from, hi = from + 1, step = 1;
  if (starts[from] <= offset) {
    while (hi < starts.size() && starts[hi] <= offset) {
      lo = hi;
      step *= 2;
      hi = std::min(starts.size(), lo + step);
    }
  } else {
    hi = from;
    while (true) {
      step = std::min(step, hi);
      lo = hi - step;
      if (starts[lo] <= offset) break;
      hi = lo;
      step *= 2;
    }
  }
  const auto it = std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(lo),
                                   starts.begin() + static_cast<std::ptrdiff_t>(hi), offset);
  return static_cast<std::size_t>(it - starts.begin()) - 1;
}

} // namespace

void record_reference(FileIndex& file, std::string_view name, ReferenceKind kind, const IndexRange& range) {
  auto it = file.references.find(name);
  if (it == file.references.end()) it = file.references.emplace(std::string(name), std::vector<FileReference>{}).first;
  it->second.push_back(FileReference{range, kind});
}

base::Position PositionCursor::at(std::size_t offset) {
  const auto& starts = lines_.line_starts();
  const std::string& text = lines_.text();
  const std::size_t clamped = std::min(offset, text.size());
  if (line_ >= starts.size() || clamped < starts[line_] || (line_ + 1 < starts.size() && clamped >= starts[line_ + 1])) {
    line_ = line_near(starts, line_, clamped);
    walked_ = starts[line_];
    walked_units_ = 0;
  } else if (clamped < walked_) {
    walked_ = starts[line_];
    walked_units_ = 0;
  }
  // The column counts the UTF-16 units of the characters that end at or
  // before the offset (an offset inside a character gives its start).
  while (walked_ < clamped) {
    // ASCII runs, the bulk of any line, eight bytes at a time: a byte is one
    // UTF-16 unit exactly when its high bit is clear.
    while (walked_ + 8 <= clamped) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + walked_, sizeof word);
      if (word & 0x8080808080808080ULL) break;
      walked_ += 8;
      walked_units_ += 8;
    }
    if (walked_ >= clamped) break;
    if (static_cast<unsigned char>(text[walked_]) < 0x80) {
      ++walked_units_;
      ++walked_;
      continue;
    }
    const auto c = base::decode_utf8(text, walked_);
    const std::size_t len = c.len == 0 ? 1 : c.len;
    if (walked_ + len > clamped) break;
    walked_units_ += c.cp > 0xFFFF ? 2 : 1;
    walked_ += len;
  }
  return base::Position{offset, visitor_saturated_u32(line_), visitor_saturated_u32(walked_units_)};
}

std::string_view IndexVisitor::variable_key(const Variable& v) {
  key_buffer_.assign(v.sigil).append(v.name);
  return key_buffer_;
}

std::string_view IndexVisitor::joined(std::string_view left, std::string_view right) {
  key_buffer_.assign(left).append("::").append(right);
  return key_buffer_;
}

void IndexVisitor::visit_node(const Node& root, FileIndex& file) {
  FileIndexRecords records(file);
  visit_node(root, records);
}

void IndexVisitor::visit_node(const Node& root, IndexRecords& records) {
  std::vector<Step> work;
  work.push_back(Step{Step::Op::Visit, &root});
  const auto push = [&](const Node& n) { work.push_back(Step{Step::Op::Visit, &n}); };
  const auto push_optional = [&](const parser::OptionalChild& n) {
    if (n) push(*n);
  };
  // Children are pushed last-first so that they are visited in source order.
  const auto push_each = [&](const std::vector<Node>& nodes) {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) push(*it);
  };
  // A call of `name` as written, filed under its package's name and its own.
  const auto call = [&](std::string_view name, const IndexRange& range) {
    const auto cut = name.rfind("::");
    std::string_view short_name = name;
    if (cut != std::string_view::npos) short_name = name.substr(cut + 2);
    records.reference(cut == std::string_view::npos
                          ? joined(current_package_ ? std::string_view(*current_package_) : "main", name)
                          : name,
                      ReferenceKind::Call, range, kNoBinding);
    records.reference(short_name, ReferenceKind::Call, range, kNoBinding);
  };
  // What a `local` or an assignment gives a new value: a variable (for
  // `local`, the package variable itself), each of `($a, %b)`, and an
  // element (`$x{k}`) read as anywhere else.
  const auto written = [&](const Node& n) {
    if (n.kind.is<Variable>()) {
      work.push_back(Step{Step::Op::VariableWrite, &n});
    } else if (const auto* list = n.kind.get_if<ArrayLiteral>()) {
      for (auto it = list->elements.rbegin(); it != list->elements.rend(); ++it)
        if (it->kind.is<Variable>()) work.push_back(Step{Step::Op::VariableWrite, &*it});
        else push(*it);
    } else {
      push(n);
    }
  };

  while (!work.empty()) {
    const Step step = work.back();
    work.pop_back();
    const Node& node = *step.node;

    switch (step.op) {
    case Step::Op::Visit:
    case Step::Op::MethodCallRecords: break;
    case Step::Op::VariableWrite: {
      const std::string_view key = variable_key(*node.kind.get_if<Variable>());
      records.reference(key, ReferenceKind::Write, range_of(node), lookup(key));
      continue;
    }
    case Step::Op::EnterScope: enter_scope(); continue;
    case Step::Op::LeaveScope: leave_scope(); continue;
    case Step::Op::SetPackage:
      if (const auto* p = node.kind.get_if<Package>()) current_package_ = p->name;
      else if (const auto* c = node.kind.get_if<Class>()) current_package_ = c->name;
      continue;
    case Step::Op::Declare:
      if (const auto* d = node.kind.get_if<VariableDeclaration>()) {
        declare(*d->declared_and_initializer().first, d->declarator, records);
      } else if (const auto* list = node.kind.get_if<VariableListDeclaration>()) {
        parser::for_each_listed_variable(list->variables,
                                         [&](const Node& n) { declare(n, list->declarator, records); });
      }
      continue;
    case Step::Op::DeclareSignature:
      for (const Node& parameter : node.kind.get_if<Signature>()->parameters) {
        parameter.kind.visit([&](const auto& p) {
          using P = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<P, MandatoryParameter> || std::is_same_v<P, OptionalParameter> ||
                        std::is_same_v<P, SlurpyParameter> || std::is_same_v<P, NamedParameter>)
            declare(*p.variable, "my", records);
        });
      }
      continue;
    }
    if (step.op == Step::Op::MethodCallRecords) {
      const auto& call = *node.kind.get_if<MethodCall>();
      const auto* klass = call.object->kind.get_if<Identifier>();
      const IndexRange range = range_of(node);
      if (klass) records.reference(joined(klass->name, call.method), ReferenceKind::Call, range, kNoBinding);
      records.reference(call.method, ReferenceKind::Call, range, kNoBinding);
      if (klass && call.method == "import") {
        for (const auto& name : extract_manual_import_symbols(call.args))
          records.reference(name, ReferenceKind::Import, range, kNoBinding);
        add_module(records, klass->name);
      }
      push_each(call.args);
      continue;
    }

    // A construct that opens a scope: its children are walked between
    // entering and leaving it (leaving is pushed first, entering last).
    bool opens_scope = false;
    const auto scoped = [&] {
      opens_scope = true;
      work.push_back(Step{Step::Op::LeaveScope, &node});
    };
    node.kind.visit([&](const auto& k) {
      using K = std::decay_t<decltype(k)>;
      if constexpr (std::is_same_v<K, Variable>) {
        const std::string_view key = variable_key(k);
        records.reference(key, ReferenceKind::Read, range_of(node), lookup(key));
      } else if constexpr (std::is_same_v<K, Assignment>) {
        if (const auto* var = k.lhs->kind.template get_if<Variable>()) {
          const std::string_view key = variable_key(*var);
          const IndexRange range = range_of(*k.lhs);
          const std::uint32_t binding = lookup(key);
          if (k.op != "=") records.reference(key, ReferenceKind::Read, range, binding);
          records.reference(key, ReferenceKind::Write, range, binding);
          push(*k.rhs);
        } else {
          // `$Foo::h{k} = 1`, `($a, $b) = ...`: the targets are uses too
          // (the right side is walked first, as before).
          written(*k.lhs);
          push(*k.rhs);
        }
      } else if constexpr (std::is_same_v<K, Unary>) {
        if (k.op == "++" || k.op == "--") {
          if (const auto* var = k.operand->kind.template get_if<Variable>()) {
            const std::string_view key = variable_key(*var);
            const IndexRange range = range_of(*k.operand);
            const std::uint32_t binding = lookup(key);
            records.reference(key, ReferenceKind::Read, range, binding);
            records.reference(key, ReferenceKind::Write, range, binding);
          }
        } else {
          push(*k.operand);
        }
      } else if constexpr (std::is_same_v<K, String>) {
        if (k.interpolated) interpolated(k.value, range_of(node), records);
      } else if constexpr (std::is_same_v<K, Heredoc>) {
        if (k.interpolated) interpolated(k.content, range_of(node), records);
      } else if constexpr (std::is_same_v<K, Foreach>) {
        scoped();
        push(*k.body);
        push(*k.list);
        push(*k.variable);
        if (k.variable->kind.template is<Variable>()) work.push_back(Step{Step::Op::VariableWrite, k.variable.get()});
        push_optional(k.continue_block);
      } else if constexpr (std::is_same_v<K, FunctionCall>) {
        const std::string_view name = k.name;
        call(name, range_of(node));
        if (name == "with" || name == "extends") {
          for (const auto& m : extract_module_names_from_call_args(k.args)) add_module(records, m);
        } else if (name == "require") {
          if (auto m = extract_module_name_from_require_args(k.args)) add_module(records, *m);
        }
        // `require Foo`: a module's name, no call.
        if (name == "require" && !k.args.empty() && k.args.front().kind.template is<Identifier>()) {
          for (auto it = k.args.rbegin(); std::next(it) != k.args.rend(); ++it) push(*it);
        } else {
          push_each(k.args);
        }
      } else if constexpr (std::is_same_v<K, Identifier>) {
        // `Foo::Bar::baz;`: perl calls the sub a qualified bareword names
        // (perl -MO=Deparse,-p prints `Foo::Bar::baz();`); a class before
        // `->` is the call's object, never visited as one of these.
        const std::string_view name = k.name;
        const auto cut = name.rfind("::");
        if (cut != std::string_view::npos && cut > 0 && cut + 2 < name.size()) {
          const IndexRange range = range_of(node);
          records.reference(name, ReferenceKind::Call, range, kNoBinding);
          records.reference(name.substr(cut + 2), ReferenceKind::Call, range, kNoBinding);
        } else if (cut == std::string_view::npos && is_bareword(name) && !lexer::is_builtin(name)) {
          // `my $x = WSA;`: perl calls a sub by a bare word without
          // parentheses where it knows the sub at that point, which the
          // reader of these sites decides; hash keys, classes before `->`,
          // handles and labels never reach here.
          call(name, range_of(node));
        }
      } else if constexpr (std::is_same_v<K, IndirectCall>) {
        // `close STDOUT`, `print STDERR $x`: one of perl's functions with its
        // handle first, which a sub imported over it takes as a plain call
        // (`use subs qw(close)` makes it `main::close('STDOUT')`); filed as
        // the bare call it is then. Another word before a class or a
        // variable (`new Foo`) is a method call, not filed as a function.
        if (lexer::is_builtin(k.method)) {
          call(k.method, range_of(node));
        } else if (const auto* klass = k.object ? k.object->kind.template get_if<Identifier>() : nullptr;
                   klass && !klass->name.empty() && !k.method.empty()) {
          // `new Foo(...)` is `Foo->new(...)` (perl -MO=Deparse,-p).
          const IndexRange range = range_of(node);
          records.reference(joined(klass->name, k.method), ReferenceKind::Call, range, kNoBinding);
          records.reference(k.method, ReferenceKind::Call, range, kNoBinding);
        }
        push_each(k.args);
        // `print Foo::bar(), ...` may call the sub (perl reads a handle only
        // where no `(` follows the word): filed as the qualified call, which
        // references read back against the text.
        // `print WSA;` alone prints the constant where perl knows the sub.
        const auto* word = k.object ? k.object->kind.template get_if<Identifier>() : nullptr;
        if (k.object && (!word || (is_handle_first(k.method) &&
                                   (word->name.find("::") != std::string::npos || k.args.empty()))))
          push(*k.object);
      } else if constexpr (std::is_same_v<K, MethodCall>) {
        work.push_back(Step{Step::Op::MethodCallRecords, &node});
        if (!k.object->kind.template is<Identifier>()) push(*k.object);
      } else if constexpr (std::is_same_v<K, Use>) {
        add_module(records, k.module);
        if (k.module == "base" || k.module == "parent")
          for (const auto& m : extract_module_names_from_use_args(k.args)) add_module(records, m);
        if (k.module == "Mojo::Base")
          if (auto parent = semantic::classes::read_mojo_base_import(k.args).parent) add_module(records, *parent);
        records.reference(with_double_colons(k.module), ReferenceKind::Import, range_of(node), kNoBinding);
      } else if constexpr (std::is_same_v<K, No>) {
        add_module(records, k.module);
      } else if constexpr (std::is_same_v<K, Package> || std::is_same_v<K, Class>) {
        // `package Foo { ... }` and a class body are walked with their
        // package in force, and the enclosing one comes back after them;
        // `package Foo;` lasts to the end of the enclosing block (restored
        // by that block's scope). `class Foo;` has an empty body.
        const Node* block = nullptr;
        if constexpr (std::is_same_v<K, Package>) block = k.block.get();
        else if (k.body && k.body->location.end > k.body->location.start) block = k.body.get();
        if (block) {
          work.push_back(Step{Step::Op::LeaveScope, &node});
          push(*block);
          work.push_back(Step{Step::Op::SetPackage, &node});
          work.push_back(Step{Step::Op::EnterScope, &node});
        } else {
          current_package_ = k.name;
        }
      } else if constexpr (std::is_same_v<K, Subroutine> || std::is_same_v<K, Method>) {
        scoped();
        push(*k.body);
        if (k.signature && k.signature->kind.template is<Signature>())
          work.push_back(Step{Step::Op::DeclareSignature, k.signature.get()});
      } else if constexpr (std::is_same_v<K, VariableDeclaration>) {
        // The variable is visible after its initializer: `my $x = $x` reads
        // the outer one. `local $x = v` arrives as a declaration of the
        // whole assignment.
        work.push_back(Step{Step::Op::Declare, &node});
        const auto [declared, initializer] = k.declared_and_initializer();
        if (initializer) push(*initializer);
        if (k.declarator == "local" && declared) written(*declared);
      } else if constexpr (std::is_same_v<K, VariableListDeclaration>) {
        work.push_back(Step{Step::Op::Declare, &node});
        push_optional(k.initializer);
        if (k.declarator == "local") parser::for_each_listed_variable(k.variables, written);
      } else if constexpr (std::is_same_v<K, Program>) {
        push_each(k.statements);
      } else if constexpr (std::is_same_v<K, Block>) {
        scoped();
        push_each(k.statements);
      } else if constexpr (std::is_same_v<K, ExpressionStatement>) {
        push(*k.expression);
      } else if constexpr (std::is_same_v<K, Eval> || std::is_same_v<K, Do> || std::is_same_v<K, Defer> ||
                           std::is_same_v<K, PhaseBlock>) {
        // A BEGIN/INIT/CHECK/UNITCHECK/END block is code like any other:
        // perl compiles its uses against the same package variables and subs.
        push(*k.block);
      } else if constexpr (std::is_same_v<K, Default>) {
        push(*k.body);
      } else if constexpr (std::is_same_v<K, VariableWithAttributes>) {
        push(*k.variable);
      } else if constexpr (std::is_same_v<K, LabeledStatement>) {
        push(*k.statement);
      } else if constexpr (std::is_same_v<K, Binary>) {
        // `$h{key}` and `$r->{key}`: a bare key is a string.
        if (!((k.op == "{}" || k.op == "->{}") && k.right->kind.template is<Identifier>())) push(*k.right);
        push(*k.left);
      } else if constexpr (std::is_same_v<K, StatementModifier>) {
        push(*k.condition);
        push(*k.statement);
      } else if constexpr (std::is_same_v<K, Given>) {
        scoped();
        push(*k.body);
        push(*k.expr);
      } else if constexpr (std::is_same_v<K, When>) {
        push(*k.body);
        push(*k.condition);
      } else if constexpr (std::is_same_v<K, Ternary>) {
        push(*k.else_expr);
        push(*k.then_expr);
        push(*k.condition);
      } else if constexpr (std::is_same_v<K, Try>) {
        push_optional(k.finally_block);
        for (auto it = k.catch_blocks.rbegin(); it != k.catch_blocks.rend(); ++it) push(it->second);
        push(*k.body);
      } else if constexpr (std::is_same_v<K, Return>) {
        push_optional(k.value);
      } else if constexpr (std::is_same_v<K, If>) {
        scoped();
        push_optional(k.else_branch);
        for (auto it = k.elsif_branches.rbegin(); it != k.elsif_branches.rend(); ++it) {
          push(it->second);
          push(it->first);
        }
        push(*k.then_branch);
        push(*k.condition);
      } else if constexpr (std::is_same_v<K, While>) {
        scoped();
        push_optional(k.continue_block);
        push(*k.body);
        push(*k.condition);
      } else if constexpr (std::is_same_v<K, For>) {
        scoped();
        push_optional(k.continue_block);
        push(*k.body);
        push_optional(k.update);
        push_optional(k.condition);
        push_optional(k.init);
      } else if constexpr (std::is_same_v<K, ArrayLiteral>) {
        push_each(k.elements);
      } else if constexpr (std::is_same_v<K, HashLiteral>) {
        for (auto it = k.pairs.rbegin(); it != k.pairs.rend(); ++it) {
          push(it->second);
          push(it->first);
        }
      } else if constexpr (std::is_same_v<K, NestedVariableList>) {
        push_each(k.items);
      } else if constexpr (std::is_same_v<K, Tie>) {
        // `tie %h, 'Class', ...` and `untie %h` use the variable like any
        // other code (a `tie my %h` declares it).
        push_each(k.args);
        push_optional(k.package);
        push_optional(k.variable);
      } else if constexpr (std::is_same_v<K, Untie>) {
        push_optional(k.variable);
      } else if constexpr (std::is_same_v<K, Match>) {
        push_optional(k.expr);
      } else if constexpr (std::is_same_v<K, Substitution> || std::is_same_v<K, Transliteration>) {
        // `$x =~ s/a/b/` reads and writes `$x`.
        if (const auto* var = k.expr ? k.expr->kind.template get_if<Variable>() : nullptr) {
          const std::string_view key = variable_key(*var);
          const IndexRange range = range_of(*k.expr);
          const std::uint32_t binding = lookup(key);
          records.reference(key, ReferenceKind::Read, range, binding);
          records.reference(key, ReferenceKind::Write, range, binding);
        } else {
          push_optional(k.expr);
        }
      } else if constexpr (std::is_same_v<K, Goto>) {
        // `goto &f` and `goto $where` use what they name; `goto LABEL` names no sub.
        if (k.target && !k.target->kind.template is<Identifier>()) push(*k.target);
      }
      // Every other kind (literals, patterns, formats, data sections, error
      // and placeholder nodes) records nothing.
    });
    if (opens_scope) work.push_back(Step{Step::Op::EnterScope, &node});
  }
}

void IndexVisitor::record_interpolated_variable_references(std::string_view content, const IndexRange& range,
                                                           FileIndex& file) {
  FileIndexRecords records(file);
  record_interpolated_variable_references(content, range, records);
}

void IndexVisitor::record_interpolated_variable_references(std::string_view content, const IndexRange& range,
                                                           IndexRecords& records) {
  scan_interpolated(content,
                    [&](std::string_view key) { records.reference(key, ReferenceKind::Read, range, kNoBinding); });
}

void IndexVisitor::interpolated(std::string_view content, const IndexRange& range, IndexRecords& records) {
  scan_interpolated(content,
                    [&](std::string_view key) { records.reference(key, ReferenceKind::Read, range, lookup(key)); });
}

void IndexVisitor::leave_scope() {
  if (scopes_.empty()) return;
  Scope& scope = scopes_.back();
  while (declared_.size() > scope.declared_mark) {
    declared_.back()->pop_back();
    declared_.pop_back();
  }
  current_package_ = std::move(scope.package);
  scopes_.pop_back();
}

std::uint32_t IndexVisitor::binding_of(std::string_view key) const {
  const auto it = visible_.find(key);
  return it == visible_.end() || it->second.empty() ? kNoBinding : it->second.back().binding;
}

std::uint32_t IndexVisitor::lookup(std::string_view key) {
  const auto it = visible_.find(key);
  const bool none = it == visible_.end() || it->second.empty();
  const std::uint32_t binding = none ? kNoBinding : it->second.back().binding;
  if (trace_ && (none || it->second.back().statement != statement_)) trace_->outer.emplace_back(key, binding);
  return binding;
}

void IndexVisitor::visit_statement(const Node& statement, IndexRecords& records, StatementTrace& trace) {
  trace.package_before = current_package_;
  trace.outer.clear();
  trace.declared.clear();
  trace_ = &trace;
  ++statement_;
  visit_node(statement, records);
  trace_ = nullptr;
  std::sort(trace.outer.begin(), trace.outer.end());
  trace.outer.erase(std::unique(trace.outer.begin(), trace.outer.end()), trace.outer.end());
  trace.package_after = current_package_;
}

void IndexVisitor::pass_statement(const StatementTrace& trace) {
  current_package_ = trace.package_after;
  for (const auto& [key, binding] : trace.declared) make_visible(key, binding);
}

void IndexVisitor::make_visible(std::string_view key, std::uint32_t binding) {
  auto it = visible_.find(key);
  if (it == visible_.end()) it = visible_.emplace(std::string(key), std::vector<Visible>{}).first;
  it->second.push_back(Visible{binding, trace_ ? statement_ : 0});
  declared_.push_back(&it->second);
}

void IndexVisitor::declare(const Node& node, std::string_view declarator, IndexRecords& records) {
  const Node* n = &node;
  while (const auto* wrapped = n->kind.get_if<VariableWithAttributes>()) n = wrapped->variable.get();
  const auto* var = n->kind.get_if<Variable>();
  if (!var) return;
  // `local` declares nothing; a file-level `our` names the package
  // variable, which is visible workspace-wide.
  std::uint32_t binding = kNoBinding;
  if (declarator == "my" || declarator == "state" || (declarator == "our" && !scopes_.empty()))
    binding = binding_at(n->location.start);
  else if (declarator != "our")
    return;
  const std::string_view key = variable_key(*var);
  make_visible(key, binding);
  // Outside every scope it stays visible to the statements after this one.
  if (trace_ && scopes_.empty()) trace_->declared.emplace_back(key, binding);
  if (binding != kNoBinding) records.lexical_declaration(binding);
}

std::vector<std::string> extract_manual_import_symbols(const std::vector<Node>& args) {
  std::vector<std::string> out;
  const auto take = [&](std::string_view text) {
    if (auto word = clean_import_word(text)) out.push_back(std::move(*word));
  };
  for (const Node& arg : args) {
    if (const auto* s = arg.kind.get_if<String>()) {
      take(s->value);
    } else if (const auto* list = arg.kind.get_if<ArrayLiteral>()) {
      for (const Node& e : list->elements)
        if (const auto* es = e.kind.get_if<String>()) take(es->value);
    } else if (const auto* id = arg.kind.get_if<Identifier>(); id && id->name.starts_with("qw")) {
      std::string_view words = std::string_view(id->name).substr(2);
      while (!words.empty() && std::string_view("([{/<|!").find(words.front()) != std::string_view::npos)
        words.remove_prefix(1);
      while (!words.empty() && std::string_view(")]}/|!>").find(words.back()) != std::string_view::npos)
        words.remove_suffix(1);
      for (auto w : detail::split_unicode_white_space(words)) take(w);
    }
  }
  return out;
}

std::vector<std::string> extract_module_names_from_call_args(const std::vector<Node>& args) {
  std::vector<std::string> out;
  // Nested lists contribute in order.
  const auto members = [](const Node& arg, auto&& push) {
    const std::vector<Node>* items = nullptr;
    if (const auto* list = arg.kind.get_if<ArrayLiteral>()) items = &list->elements;
    else if (const auto* call = arg.kind.get_if<FunctionCall>(); call && call->name == "qw") items = &call->args;
    if (items)
      for (const Node& item : *items) push(item);
  };
  for (const Node& root : args)
    parser::walk_through(root, members, [&](const Node& arg) {
      std::optional<std::string_view> text;
      if (const auto* s = arg.kind.get_if<String>()) text = s->value;
      else if (const auto* id = arg.kind.get_if<Identifier>()) text = id->name;
      if (text)
        for (auto& m : extract_module_names_from_use_args({std::string(*text)})) out.push_back(std::move(m));
    });
  return out;
}

std::optional<std::string> extract_module_name_from_require_args(const std::vector<Node>& args) {
  if (args.empty()) return std::nullopt;
  const Node& first = args.front();
  if (const auto* id = first.kind.get_if<Identifier>()) return id->name;
  const auto* s = first.kind.get_if<String>();
  if (!s) return std::nullopt;
  std::string_view text = base::trim(s->value, "'");
  text = base::trim(text, "\"");
  text = base::trim(text, base::unicode_white_space);
  if (text.empty()) return std::nullopt;
  while (text.ends_with(".pm")) text.remove_suffix(3);
  return base::replace_all(text, "/", "::");
}

std::vector<std::string> extract_module_names_from_use_args(const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) joined += ' ';
    joined += args[i];
  }
  const std::u32string chars = base::decode_utf8_text(joined);
  const auto is_ws = [](char32_t c) { return base::is_unicode_white_space(c); };

  std::vector<std::u32string> qw_words;
  std::u32string ordinary;
  std::size_t i = 0;
  while (i < chars.size()) {
    const bool qw_here = chars[i] == U'q' && i + 1 < chars.size() && chars[i + 1] == U'w' &&
                         (i == 0 || !is_alnum(chars[i - 1]));
    if (!qw_here) {
      ordinary += chars[i++];
      continue;
    }
    std::size_t open = i + 2;
    while (open < chars.size() && is_ws(chars[open])) ++open;
    if (open >= chars.size() || is_alnum(chars[open]) || chars[open] == U'"' || chars[open] == U'\'' ||
        chars[open] == U'_') {
      ordinary += chars[i++];
      continue;
    }
    const char32_t opener = chars[open];
    char32_t closer = opener;
    switch (opener) {
    case U'(': closer = U')'; break;
    case U'<': closer = U'>'; break;
    case U'[': closer = U']'; break;
    case U'{': closer = U'}'; break;
    default: break;
    }
    std::size_t close = open + 1;
    int depth = 1;
    for (; close < chars.size(); ++close) {
      if (closer != opener && chars[close] == opener) ++depth;
      else if (chars[close] == closer && --depth == 0) break;
    }
    if (close >= chars.size()) {
      ordinary.append(chars, i, std::u32string::npos);
      break;
    }
    std::u32string word;
    for (std::size_t j = open + 1; j < close; ++j) {
      if (is_ws(chars[j])) {
        if (!word.empty()) qw_words.push_back(std::move(word));
        word.clear();
      } else {
        word += chars[j];
      }
    }
    if (!word.empty()) qw_words.push_back(std::move(word));
    i = close + 1;
  }

  std::vector<std::string> candidates;
  const auto to_utf8 = [](const std::u32string& s) {
    std::string out;
    for (const char32_t c : s) base::append_utf8(out, c);
    return out;
  };
  for (const auto& w : qw_words) candidates.push_back(to_utf8(w));
  std::u32string piece;
  for (const char32_t c : ordinary) {
    if (is_ws(c) || c == U',') {
      if (!piece.empty()) candidates.push_back(to_utf8(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) candidates.push_back(to_utf8(piece));

  std::vector<std::string> out;
  for (const auto& candidate : candidates) {
    auto name = normalize_module_name(candidate);
    if (!name) continue;
    std::string module = with_double_colons(*name);
    if (std::find(out.begin(), out.end(), module) == out.end()) out.push_back(std::move(module));
  }
  return out;
}

std::optional<std::string> normalize_module_name(std::string_view candidate) {
  const std::string_view text = base::trim(candidate, "\"'(),;[]{}");
  if (text.empty() || text.front() == '-') return std::nullopt;
  for (std::size_t at = 0; at < text.size();) {
    const auto ch = base::decode_utf8(text, at);
    if (!is_alnum(ch.cp) && ch.cp != U'\'' && ch.cp != U':' && ch.cp != U'_') return std::nullopt;
    at += ch.len == 0 ? 1 : ch.len;
  }
  return std::string(text);
}

} // namespace vandrel::workspace
