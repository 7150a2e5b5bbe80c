// Facts about the document beyond the cursor line that the rules choose
// by: what the line prefix begins, the object before `->` and whether it is
// a DBI handle, the variables in scope, the test framework, the kind of
// file, how subs unpack their arguments and the current package's methods.
// Plain text heuristics; pure.
#pragma once

#include "ide/inline_rules/context.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel::ide::inline_rules {

enum class InlineIntent : std::uint8_t {
  Blank,
  ModuleStatement,
  MethodArrow,
  MyDeclaration,
  PackageDeclaration,
  Bless,
  ReturnExpression,
  GuardCondition,
  ConditionExpression,
  LoopBinding,
  TestAssertion,
  Shebang,
  SubDeclarationOpen,
  Other,
};
enum class DbiHandleKind : std::uint8_t { Database, Statement, NoHandle };
enum class TestFramework : std::uint8_t { Test2V0, TestMore, NoFramework };
enum class DocumentKind : std::uint8_t { Module, Script, Test, Plain };
enum class ArgumentStyle : std::uint8_t { ListAssignment, Shift, Signatures, Unspecified };
enum class VariableKind : std::uint8_t { Scalar, Array, Hash };

struct VariableFact {
  std::string name; // without the sigil
  VariableKind kind = VariableKind::Scalar;

  // `$x`, `@x`, `%x`; none for an empty name or a text without a sigil.
  static std::optional<VariableFact> from_perl_variable(std::string_view text);
  std::string written() const;
  friend bool operator==(const VariableFact&, const VariableFact&) = default;
};

struct InlinePackageMethodFact {
  std::string package;
  std::string method;
  friend bool operator==(const InlinePackageMethodFact&, const InlinePackageMethodFact&) = default;
};

// What the request handler knows beyond the text: module names that match
// what is typed after `use`, and the indexed methods of a `Class->`.
struct InlineCompletionEnvironment {
  std::vector<std::string> module_names;
  std::vector<InlinePackageMethodFact> indexed_methods;
};

struct SelfObject {
  friend bool operator==(const SelfObject&, const SelfObject&) = default;
};
struct NoReceiver {
  friend bool operator==(const NoReceiver&, const NoReceiver&) = default;
};
struct PackageReceiver {
  std::string name;
  friend bool operator==(const PackageReceiver&, const PackageReceiver&) = default;
};
using InlineReceiver = std::variant<SelfObject, VariableFact, PackageReceiver, NoReceiver>;

struct SemanticInlineContext {
  InlineIntent intent = InlineIntent::Other;
  InlineReceiver receiver = NoReceiver{};
  DbiHandleKind dbi_handle = DbiHandleKind::NoHandle;
  std::vector<VariableFact> variables;
  std::vector<std::string> used_modules;
  TestFramework test_framework = TestFramework::NoFramework;
  DocumentKind document_kind = DocumentKind::Plain;
  ArgumentStyle argument_style = ArgumentStyle::Unspecified;
  bool has_done_testing = false;
  std::vector<std::string> module_names; // sorted, unique, no empty entry
  std::vector<InlinePackageMethodFact> indexed_methods;
  std::vector<std::string> package_methods; // the current package's, the enclosing sub left out
  std::optional<std::string> package_name;
  std::optional<std::string> sub_name;
};

// `dbi_text` is the text before the cursor, searched for handle assignments.
SemanticInlineContext semantic_context(std::string_view text, std::string_view dbi_text,
                                       const PreparedInlineCompletionContext& prepared,
                                       const InlineCompletionEnvironment& environment);
// The same on the text's protocol lines, split once by the caller.
SemanticInlineContext semantic_context(std::string_view text, const std::vector<std::string_view>& lines,
                                       std::string_view dbi_text, const PreparedInlineCompletionContext& prepared,
                                       const InlineCompletionEnvironment& environment);

// The same with only the document-wide facts (each a walk over every line)
// that a rule can read at this cursor; the others keep their defaults, so a
// keystroke in a long file pays for what it can use.
SemanticInlineContext semantic_context_for_rules(std::string_view text, std::string_view dbi_text,
                                                 const PreparedInlineCompletionContext& prepared,
                                                 const InlineCompletionEnvironment& environment);

// The receiver text of `method` in an assignment to `$name` («my $dbh =
// DBI->connect(...)» gives `DBI` for "dbh" and "connect").
std::optional<std::string> line_assigns_variable_from_method_receiver(std::string_view code, std::string_view name,
                                                                      std::string_view method);

} // namespace vandrel::ide::inline_rules
