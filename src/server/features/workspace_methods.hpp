// A method's signature from the workspace index, shared by signature help
// and the inlay hints of method calls.
#pragma once

#include <optional>
#include <string_view>

#include "ide/signature/signature_help.hpp"

namespace vandrel::workspace { class IndexCoordinator; }

namespace vandrel::server {

// The first workspace subroutine or method of exactly this name, with the
// parameters of the first declaration of that name in its file. Only from a
// Ready index.
std::optional<ide::signature::SignatureInformation> workspace_method_signature(
    const workspace::IndexCoordinator& coordinator, std::string_view name);

} // namespace vandrel::server
