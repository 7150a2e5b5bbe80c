// The `use` line a completion brings with it when the document does not load
// the module yet, and where that line goes. `build_auto_import_edit` and
// `workspace_auto_import_edits` are declared in sources.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::completion {

// Whether some line of the text, trimmed, is `use M` or `require M` (then
// the end, a blank, a tab, "(" or ";").
bool document_loads_module(std::string_view text, std::string_view module);

// Where a new `use` line goes: after the last complete `use`, `require` or
// `package` statement of the file's head (blank and comment lines between
// them), never inside a statement that spans lines, never before a "#!"
// line; 0 when the head holds none.
std::size_t auto_import_insertion_offset(std::string_view text);

} // namespace vandrel::ide::completion
