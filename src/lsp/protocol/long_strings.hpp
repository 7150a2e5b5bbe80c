// Long string values cut out of a JSON body before the JSON library parses
// it, and put back into the parsed value afterwards. The library reads a
// string a byte at a time into buffers that grow by doubling; a document's
// whole text (what editors on full synchronisation send on every keystroke)
// costs it milliseconds per hundred kilobytes, where decoding it here is a
// few bulk copies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vandrel::lsp {

// A body whose long string values (not member names) are each replaced by a
// placeholder string, with their decoded texts in order.
struct LiftedStrings {
  std::string skeleton;
  std::vector<std::string> strings;
};

// No strings (and an empty skeleton: the body is its own) when no string
// value is `min_raw_bytes` long or more. None when a long one is not a
// well-formed JSON string of valid UTF-8 without a lone surrogate escape
// (the library then parses the body as it is, and reports what is wrong).
std::optional<LiftedStrings> lift_long_strings(std::string_view body, std::size_t min_raw_bytes);

// Whether `text` holds a `\\u` escape of a UTF-16 surrogate (cheap first look).
bool has_surrogate_escape(std::string_view text);

// Moves the lifted strings into the places of their placeholders in `value`
// (parsed from the skeleton); false unless each was put back once.
bool restore_long_strings(nlohmann::json& value, std::vector<std::string>& strings);

} // namespace vandrel::lsp
