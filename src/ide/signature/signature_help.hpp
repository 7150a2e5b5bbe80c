// Signature help: the call whose argument list holds the cursor, the called
// name and the argument the cursor is in, answered from the document's own
// subroutines, the builtin table, the workspace (method calls, through the
// caller's function) and else a generic "name(...)". A method call's
// invocant is no parameter the caller writes: the first argument is the
// parameter after `$self`. Pure scans of the text
// before the cursor; no locks.
#pragma once

#include "parser/parse.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::signature {

struct FunctionContext {
  std::string name;                  // without package
  std::size_t active_parameter = 0;  // top-level commas before the cursor
  std::size_t open_paren = 0;        // byte offset of the call's "("
  bool operator==(const FunctionContext&) const = default;
};

// `cursor` is a byte offset into UTF-8 text.
std::optional<FunctionContext> find_function_context(std::string_view text, std::size_t cursor);
bool is_method_call_context(std::string_view text, std::size_t cursor);

enum class SignatureSource : std::uint8_t {
  UserDefined, // documentation "User-defined function '...'"; parameters carry a null documentation
  Builtin,     // no documentation member anywhere
  Workspace,   // as UserDefined, from another file
  Dbi,         // documentation text, no parameters
  Generic,     // documentation null, no parameters
};

struct SignatureInformation {
  std::string label;
  std::optional<std::string> documentation;
  std::vector<std::string> parameters;
  SignatureSource source = SignatureSource::Generic;
  bool operator==(const SignatureInformation&) const = default;
};

struct SignatureHelp {
  SignatureInformation signature;
  std::uint32_t active_signature = 0;
  std::size_t active_parameter = 0;
  bool operator==(const SignatureHelp&) const = default;
};

// The user-defined signature of `name` in a tree (`sub name($x, $y)`).
std::optional<SignatureInformation> get_user_function_signature(const parser::Node& tree, std::string_view name);
// The same for the named sub whose name covers byte `offset` of the tree's
// text (where a definition lands); none when no sub is named there.
std::optional<SignatureInformation> signature_of_sub_at(const parser::Node& tree, std::size_t offset);

struct SignatureSources {
  const parser::Node* tree = nullptr;
  // Asked first for a method call: the sub its receiver's class reaches
  // (`open_paren` is the call's "(").
  std::function<std::optional<SignatureInformation>(std::size_t open_paren)> resolved_method;
  // Asked for method calls only, after the document and the builtins.
  std::function<std::optional<SignatureInformation>(std::string_view name)> workspace_method;
  // Asked for a plain call the document does not define: a sub of a module
  // it loads.
  std::function<std::optional<SignatureInformation>(std::string_view name)> imported_function;
  // Asked when the others have no answer, before DBI: the signature of the
  // sub the called name is defined as, wherever that is (an installed
  // module's file included); `open_paren` is the call's "(".
  std::function<std::optional<SignatureInformation>(std::size_t open_paren)> defined_sub;
  // Asked when the text contains "use DBI": (receiver, method); without it
  // the built-in DBI method table answers.
  std::function<std::optional<SignatureInformation>(std::string_view receiver, std::string_view name)> dbi_method;
};

std::optional<SignatureHelp> signature_help(std::string_view text, std::size_t cursor, const SignatureSources& sources,
                                            std::uint32_t active_signature = 0);

} // namespace vandrel::ide::signature
