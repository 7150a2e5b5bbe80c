// The `use` line a completion brings with it when the document does not load
// the module yet, and where that line goes. `build_auto_import_edit` and
// `workspace_auto_import_edits` are declared in sources.hpp.
#pragma once

#include "ide/completion/completion_item.hpp"

#include <cstddef>
#include <map>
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

// The document's head read once for the many `use` edits of one request:
// `loads` is `document_loads_module`, `edit` is `build_auto_import_edit`
// and `edits` is `workspace_auto_import_edits`, each on the text it was
// made for (which must outlive it).
class AutoImportPlan {
public:
  explicit AutoImportPlan(std::string_view text) : text_(text) {}
  bool loads(std::string_view module);
  std::optional<AdditionalEdit> edit(std::string_view module);
  std::vector<AdditionalEdit> edits(std::optional<std::string_view> module, std::string_view current_package);

private:
  std::string_view text_;
  // What follows `use ` or `require ` on each such line, blanks dropped.
  std::optional<std::vector<std::string_view>> loaded_;
  std::map<std::string, bool, std::less<>> answers_; // per module asked
  std::optional<std::size_t> offset_;
};

} // namespace vandrel::ide::completion
