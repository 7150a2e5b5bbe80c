// Which undeclared variables a `use` may bring in. The scope analyzer sees
// one file and no module, so a variable a `use` imports is not an error:
// one named in any import list, anything at all after an export tag or a
// negation (`use M qw(!$x)` imports the module's whole default list but
// `$x`, and its modules may re-export more), and, for a plain `use M;`,
// a variable the module's text names. Shared by the diagnostics provider
// and the critic's undeclared rule, so both drop the same issues.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::parser {
class Node;
} // namespace vandrel::parser

namespace vandrel::ide::diagnostics {

// `text` holds `word` with no word byte right after it.
bool text_holds_variable(std::string_view text, std::string_view word);

// The path of a module's file, when it can be found.
using ModuleFileLookup = std::function<std::optional<std::string>(std::string_view module)>;

class ImportedVariables {
public:
  // Reads the document's `use` statements. `module_file` absent (or a
  // module it cannot find or read): the module may export anything.
  ImportedVariables(const parser::Node& root, ModuleFileLookup module_file);

  // Whether `name` (with its sigil) may come from one of the imports.
  // Reads each module's file once, on the first question that needs it.
  bool may_import(std::string_view name);

private:
  bool module_may_export(const std::string& module, std::string_view variable);

  ModuleFileLookup module_file_;
  std::string use_args_;
  bool any_import_ = false;
  std::vector<std::string> default_importers_;
  std::unordered_map<std::string, std::optional<std::string>> module_texts_;
};

} // namespace vandrel::ide::diagnostics
