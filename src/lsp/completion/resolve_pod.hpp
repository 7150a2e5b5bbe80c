// The POD a completion resolve reads from the file that declares an item.
// An open document's text is extracted once per text: the last few texts'
// POD is kept by hash and length, so resolving item after item of an
// unchanged document parses its POD once, and an edited text is a new key
// (the old one ages out). Files on disk go through the server's POD cache.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "perl/pod/pod_doc.hpp"

namespace vandrel::lsp::completion {

inline constexpr std::size_t kResolvePodCapacity = 16;

std::shared_ptr<const perl::PodDoc> open_document_pod(std::string_view text);
// How many texts have been extracted so far (for tests of the reuse).
std::size_t open_document_pod_extractions();

} // namespace vandrel::lsp::completion
