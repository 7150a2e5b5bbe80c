// Mason templates (`*.mas`, `*.mason`): `<%method NAME>` / `<%sub NAME>`
// blocks and `<& component &>` calls, read from the raw text. Only tests
// whether component files exist next to the template or above it; reads no
// file. Pure; safe on any thread.
#pragma once

#include "base/wire_location.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vandrel::ide::navigation {

// The definition of the Mason name at byte `offset`: a block name itself, a
// call of a block of the same document, or the component file (at its
// start) in the template's folder or the nearest folder above it. Columns
// are UTF-16 code units. None for anything else or a non-Mason document.
std::optional<base::WireLocation> resolve_mason_definition(std::string_view document_uri, std::string_view text,
                                                           std::size_t offset);

} // namespace vandrel::ide::navigation
