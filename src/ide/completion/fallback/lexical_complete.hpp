// Completion for a document without a syntax tree: a small fixed vocabulary
// chosen from the characters before the cursor.
#pragma once

#include <cstddef>
#include <string_view>

#include "ide/completion/completion_item.hpp"

namespace vandrel::ide::completion {

CompletionItems lexical_complete(std::string_view text, std::size_t position, std::string_view document_uri);

} // namespace vandrel::ide::completion
