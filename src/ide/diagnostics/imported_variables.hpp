// Which undeclared variables and barewords a `use` may bring in. The scope
// analyzer sees one file and no module, so a name a `use` imports is not an
// error: one named in any import list, anything at all after an export tag
// or a negation (`use M qw(!$x)` imports the module's whole default list but
// `$x`, and its modules may re-export more), and, for a plain `use M;`, a
// variable the module's text names. A module whose exports are not written
// out in its text (its own `import`, lists built at run time) may turn any
// word of its import list into a variable or a constant.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vandrel::parser {
class Node;
} // namespace vandrel::parser

namespace vandrel::ide::diagnostics {

class NodeIndex;

// `text` holds `word` with no word byte right after it.
bool text_holds_variable(std::string_view text, std::string_view word);

// The path of a module's file, when it can be found; an empty path when the
// search gave up before it knew (a time-out), so the module may be anywhere.
using ModuleFileLookup = std::function<std::optional<std::string>(std::string_view module)>;

// Whether a module's text lists everything it exports: no `import` of its
// own, and each assignment to @EXPORT, @EXPORT_OK or %EXPORT_TAGS a list
// of literal words (no array, call or `push` filling it at run time).
bool exports_written_out(std::string_view module_text);

class ImportedVariables {
public:
  // Reads the document's `use` statements. `module_file` absent (or a
  // module it cannot find or read): the module may export anything.
  // `own_file` is the document's own path: a package's module file
  // elsewhere may declare globals for every file of that package.
  ImportedVariables(const parser::Node& root, ModuleFileLookup module_file,
                    std::optional<std::string> own_file = std::nullopt);
  // The same from the tree's index.
  ImportedVariables(const NodeIndex& nodes, ModuleFileLookup module_file,
                    std::optional<std::string> own_file = std::nullopt);

  // Whether `name` (with its sigil), used at `offset`, may come from one of
  // the imports. Reads each module's file once, on the first question that
  // needs it.
  bool may_import(std::string_view name, std::size_t offset = std::string_view::npos);

  // Whether the bareword `word` may be a sub or constant one of the
  // imports makes, beyond what the scope analyzer already knows.
  bool may_import_bareword(std::string_view word);

private:
  struct ModuleText {
    std::optional<std::string> text; // absent: not found or unreadable
    bool written_out = false;
    bool unknown = false; // the search gave up: not known to be missing
  };
  struct ListImport {
    std::string module;
    std::vector<std::string> words; // the list's words, without sigils
    bool tags = false;              // an export tag, a negation or an option
  };
  // Takes in one package statement or `use` (other nodes are passed over).
  void read_node(const parser::Node& node);
  const ModuleText& module_text(const std::string& module);
  bool module_may_export(const std::string& module, std::string_view variable);
  bool package_module_declares(std::string_view variable);

  ModuleFileLookup module_file_;
  std::string use_args_;
  std::vector<std::pair<std::size_t, std::string>> vars_args_; // each `use vars`: where it starts, its words
  bool any_import_ = false;
  std::optional<std::string> own_file_;
  std::vector<std::string> packages_;
  std::vector<std::string> default_importers_;
  std::vector<ListImport> list_imports_;
  std::unordered_map<std::string, ModuleText> module_texts_;
};

} // namespace vandrel::ide::diagnostics
