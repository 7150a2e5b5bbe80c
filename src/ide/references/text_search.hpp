// Whole-word search of a token in open documents' texts: what references
// answer while no index or tree can (and the text-only test entry). Plain
// text: no scopes, no packages. Pure; safe on any thread.
#pragma once

#include "base/wire_location.hpp"
#include "ide/navigation/declaration.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::ide::references {

// Every occurrence of `token` bounded by non-word bytes (word: ASCII letters,
// digits, `_`, `:`), sorted by URI then position, each once, at most `cap`
// (none: no limit). The search stops once `cap` matches are found.
std::vector<base::WireLocation> search_document_texts_for_references(
    const std::vector<navigation::OpenDocumentText>& documents, std::string_view token,
    std::optional<std::size_t> cap = std::nullopt);

} // namespace vandrel::ide::references
