#include "ide/completion/sources/packages/reachability.hpp"

#include "base/uri.hpp"
#include "perl/modules/module_path.hpp"
#include "workspace/index/workspace_index.hpp"

#include <algorithm>

namespace vandrel::ide::completion {

namespace {

constexpr std::uint8_t kLabel = 12;

bool reach_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The path relative to wherever the loader searches: "./" and "/" leads
// dropped, so that `do './x.pl'` and `require "$Bin/x.pl"` both name x.pl.
std::string reach_clean_path(std::string_view path) {
  while (true) {
    if (path.starts_with("./")) path.remove_prefix(2);
    else if (path.starts_with('/')) path.remove_prefix(1);
    else break;
  }
  return std::string(path);
}

} // namespace

bool is_lexical_workspace_variable(const workspace::WorkspaceSymbol& symbol) {
  return symbol.kind <= 2 && !symbol.qualified_name;
}

void LoadedFiles::read() const {
  read_ = true;
  const std::string_view text = text_;
  // Each `require`, `do` or `use` word followed by a quoted path or a module name.
  for (std::string_view word : {std::string_view("require"), std::string_view("do"), std::string_view("use")}) {
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
      if (at > 0 && (reach_word_char(text[at - 1]) || text[at - 1] == '$' || text[at - 1] == '>')) continue;
      std::size_t i = at + word.size();
      if (i < text.size() && reach_word_char(text[i])) continue;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '(')) ++i;
      if (i >= text.size()) break;
      if (text[i] == '"' || text[i] == '\'') {
        const char quote = text[i];
        const std::size_t end = text.find(quote, i + 1);
        if (end == std::string_view::npos || end - i > 512) continue;
        std::string_view path = text.substr(i + 1, end - i - 1);
        // An interpolated directory ("$Bin/lib.pl") still names the file at its end.
        if (const auto sigil = path.rfind('$'); sigil != std::string_view::npos) {
          const auto slash = path.find('/', sigil);
          if (slash == std::string_view::npos) continue;
          path = path.substr(slash);
        }
        std::string clean = reach_clean_path(path);
        if (!clean.empty() && clean.find("..") == std::string::npos) paths_.push_back(std::move(clean));
      } else if (word != "do" && std::isupper(static_cast<unsigned char>(text[i]))) {
        std::size_t end = i;
        while (end < text.size() && (reach_word_char(text[end]) || text[end] == ':')) ++end;
        paths_.push_back(perl::module_name_to_path(text.substr(i, end - i)));
      }
    }
  }
  std::sort(paths_.begin(), paths_.end());
  paths_.erase(std::unique(paths_.begin(), paths_.end()), paths_.end());
}

bool LoadedFiles::loads(std::string_view uri) const {
  if (!read_) read();
  if (paths_.empty()) return false;
  const auto path = base::uri_to_fs_path(uri);
  if (!path) return false;
  const std::string file = path->generic_string();
  return std::any_of(paths_.begin(), paths_.end(), [&](const std::string& loaded) {
    return file.size() > loaded.size() && file.ends_with(loaded) && file[file.size() - loaded.size() - 1] == '/';
  });
}

bool reachable_from_other_file(const workspace::WorkspaceSymbol& symbol, const LoadedFiles& loaded) {
  if (symbol.kind == kLabel) return false;
  if (is_lexical_workspace_variable(symbol)) return false;
  // Packages, classes and roles are global names; so are the subs of a
  // named package. A script's own subs exist only where it is loaded.
  if (symbol.kind >= 3 && symbol.kind <= 5) return true;
  if (symbol.container_name && *symbol.container_name != "main") return true;
  return loaded.loads(symbol.uri);
}

} // namespace vandrel::ide::completion
