#include "ide/diagnostics/imported_variables.hpp"

#include "base/file_read.hpp"
#include "ide/diagnostics/walker.hpp"
#include "parser/syntax/node.hpp"

#include <algorithm>
#include <cctype>

namespace vandrel::ide::diagnostics {

namespace {

bool imported_variables_pragma(std::string_view m) {
  return m.empty() || std::islower(static_cast<unsigned char>(m[0])) || std::isdigit(static_cast<unsigned char>(m[0]));
}

} // namespace

bool text_holds_variable(std::string_view text, std::string_view word) {
  std::size_t pos = 0;
  while ((pos = text.find(word, pos)) != std::string_view::npos) {
    const std::size_t end = pos + word.size();
    if (end >= text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) return true;
    pos = end;
  }
  return false;
}

ImportedVariables::ImportedVariables(const parser::Node& root, ModuleFileLookup module_file)
    : module_file_(std::move(module_file)) {
  walk_node(root, [this](const parser::Node& node) {
    const auto* use = node.kind.get_if<parser::kinds::Use>();
    if (!use || use->module.empty()) return;
    for (const auto& a : use->args) {
      use_args_ += a;
      use_args_ += ' ';
    }
    if (imported_variables_pragma(use->module) && use->module != "vars") return;
    // An export tag or a negation may pull in anything the module or the
    // modules it re-exports from offer; only a plain `use M;` is checked
    // against the module's text.
    const bool tags = std::any_of(use->args.begin(), use->args.end(), [](const std::string& a) {
      return a.find(':') != std::string::npos || a.find('!') != std::string::npos || a.find('-') != std::string::npos;
    });
    if (tags) any_import_ = true;
    else if (use->args.empty()) default_importers_.push_back(use->module);
  });
}

bool ImportedVariables::may_import(std::string_view name) {
  if (any_import_ || text_holds_variable(use_args_, name)) return true;
  for (const auto& module : default_importers_)
    if (module_may_export(module, name)) return true;
  return false;
}

bool ImportedVariables::module_may_export(const std::string& module, std::string_view variable) {
  if (!module_file_) return true;
  auto it = module_texts_.find(module);
  if (it == module_texts_.end()) {
    std::optional<std::string> text;
    if (const auto path = module_file_(module)) {
      // Regular files only, bounded: a module may be a FIFO or a device.
      if (auto read = base::read_regular_file(*path)) text = std::move(*read);
    }
    it = module_texts_.emplace(module, std::move(text)).first;
  }
  // A module that cannot be read may export anything.
  return !it->second || text_holds_variable(*it->second, variable);
}

} // namespace vandrel::ide::diagnostics
