// Signatures of subs other files define: the sub perl calls for a method
// call (its receiver's class through ide/receivers, then the class's method
// order), and a function a module the document loads defines. Reads the
// workspace index and the defining file's text; no locks of its own.
#pragma once

#include "ide/signature/signature_help.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vandrel::semantic::types {
struct TypeEnvironment;
}
namespace vandrel::workspace {
class WorkspaceIndex;
}

namespace vandrel::ide::signature {

struct MethodSignatureQuery {
  std::string_view text;                 // the document
  const parser::Node* tree = nullptr;    // its parse
  std::size_t open_paren = 0;            // the call's "("
  const semantic::types::TypeEnvironment* types = nullptr; // the file's inference, when ready
  const workspace::WorkspaceIndex* index = nullptr;
};

// The signature of the sub a `->` call reaches; none when the receiver's
// class or the sub cannot be placed.
std::optional<SignatureInformation> resolved_method_signature(const MethodSignatureQuery& query);

// The signature of `name` as a module the document `use`s defines it.
std::optional<SignatureInformation> loaded_module_function_signature(const parser::Node& tree, std::string_view name,
                                                                     const workspace::WorkspaceIndex& index);

} // namespace vandrel::ide::signature
