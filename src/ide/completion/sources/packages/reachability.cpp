#include "ide/completion/sources/packages/reachability.hpp"

#include "base/uri.hpp"
#include "perl/modules/module_path.hpp"
#include "workspace/index/workspace_index.hpp"

#include <algorithm>
#include <tuple>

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

// The last piece of a path or URI: what follows its last "/".
std::string_view reach_file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether `file` (a path or a plain file URI) ends with one of `paths` (as
// `loaded_paths` sorts them) at a "/" boundary, at least `lead` bytes in,
// and `admit` takes that path.
template <class Admit>
bool reach_ends_with_any(std::string_view file, const std::vector<LoadedPath>& paths, std::size_t lead, Admit&& admit) {
  const std::string_view name = reach_file_name(file);
  const auto by_name = [](const LoadedPath& loaded, std::string_view n) { return reach_file_name(loaded.path) < n; };
  for (auto it = std::lower_bound(paths.begin(), paths.end(), name, by_name);
       it != paths.end() && reach_file_name(it->path) == name; ++it) {
    const std::string& path = it->path;
    if (file.size() > path.size() + lead && file.ends_with(path) && file[file.size() - path.size() - 1] == '/' &&
        admit(*it))
      return true;
  }
  return false;
}

} // namespace

bool is_lexical_workspace_variable(const workspace::WorkspaceSymbol& symbol) {
  return symbol.kind <= 2 && !symbol.qualified_name;
}

static std::vector<LoadedPath> loaded_paths(std::string_view text) {
  std::vector<LoadedPath> paths;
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
        if (!clean.empty() && clean.find("..") == std::string::npos) paths.push_back({std::move(clean), {}});
      } else if (word != "do" && std::isupper(static_cast<unsigned char>(text[i]))) {
        std::size_t end = i;
        while (end < text.size() && (reach_word_char(text[end]) || text[end] == ':')) ++end;
        const std::string_view module = text.substr(i, end - i);
        paths.push_back({perl::module_name_to_path(module), std::string(module)});
      }
    }
  }
  // By file name, so that a URI is held against the few paths naming its
  // file rather than every path.
  std::sort(paths.begin(), paths.end(), [](const LoadedPath& a, const LoadedPath& b) {
    const std::string_view an = reach_file_name(a.path), bn = reach_file_name(b.path);
    return an != bn ? an < bn : std::tie(a.path, a.module) < std::tie(b.path, b.module);
  });
  paths.erase(std::unique(paths.begin(), paths.end(),
                          [](const LoadedPath& a, const LoadedPath& b) {
                            return a.path == b.path && a.module == b.module;
                          }),
              paths.end());
  return paths;
}

LoadedFiles::LoadedFiles(std::string_view text, const workspace::WorkspaceIndex* index)
    : ReadOnFirstQuestion(text, loaded_paths) {
  if (!index) return;
  module_files_.emplace();
  for (const LoadedPath& loaded : value())
    if (!loaded.module.empty() && !module_files_->contains(loaded.module)) {
      // The files at the end of whose path the module's `package`
      // statement stands; none: any file the path ends (a module of
      // per-platform packages, OS.pm holding OS::Unix, declares none).
      const std::string tail = "/" + loaded.path;
      // Read in place: the module's name starts those of its namespace's
      // packages too (Moose starts hundreds).
      std::vector<std::string> uris;
      index->visit_packages_with_prefix(loaded.module, [&](const workspace::SymbolInPlace& package) {
        if (package.name() == loaded.module && package.uri().ends_with(tail)) uris.emplace_back(package.uri());
      });
      module_files_->emplace(loaded.module, std::move(uris));
    }
  // What a path no `package` statement pins down may end: the files of its
  // file name (a name already asked, as Foo/Bar.pm and Baz/Bar.pm ask, is
  // asked once).
  std::unordered_set<std::string_view> asked;
  for (const LoadedPath& loaded : value()) {
    if (!loaded.module.empty()) {
      const auto files = module_files_->find(loaded.module);
      if (files != module_files_->end() && !files->second.empty()) continue;
    }
    if (!asked.insert(reach_file_name(loaded.path)).second) continue;
    for (std::string& uri : index->uris_with_file_name(reach_file_name(loaded.path)))
      named_like_paths_.push_back(std::move(uri));
  }
}

bool LoadedFiles::loads(std::string_view uri) const {
  const std::vector<LoadedPath>& paths = value();
  if (paths.empty()) return false;
  const auto admit = [&](const LoadedPath& loaded) {
    if (loaded.module.empty() || !module_files_) return true;
    const auto files = module_files_->find(loaded.module);
    return files == module_files_->end() || files->second.empty() ||
           std::find(files->second.begin(), files->second.end(), uri) != files->second.end();
  };
  // A plain file URI is its path behind the scheme: compare it as it is
  // rather than decode every candidate's URI. Its file name, looked up
  // first, passes over most URIs asked about (a word search asks of every
  // file it meets).
  if (uri.starts_with("file://") && uri.find('%') == std::string_view::npos) {
    if (!file_names_) {
      file_names_.emplace();
      for (const LoadedPath& loaded : paths) file_names_->insert(reach_file_name(loaded.path));
    }
    if (!file_names_->contains(reach_file_name(uri))) return false;
    return reach_ends_with_any(uri, paths, 7, admit);
  }
  const auto path = base::uri_to_fs_path(uri);
  if (!path) return false;
  return reach_ends_with_any(path->generic_string(), paths, 0, admit);
}

std::optional<std::vector<std::string_view>> LoadedFiles::exact_files() const {
  if (!module_files_) return std::nullopt;
  std::vector<std::string_view> uris;
  // Each asked as the search would ask it, so the list says no more.
  for (const auto& [module, files] : *module_files_)
    for (const std::string& uri : files)
      if (loads(uri)) uris.push_back(uri);
  for (const std::string& uri : named_like_paths_)
    if (loads(uri)) uris.push_back(uri);
  std::sort(uris.begin(), uris.end());
  uris.erase(std::unique(uris.begin(), uris.end()), uris.end());
  return uris;
}

namespace {

// What the reach tests read of a symbol, copied out or still in the index.
struct ReachFields {
  std::uint8_t kind;
  bool qualified;
  std::string_view name;
  std::optional<std::string_view> container;
  std::string_view uri;
};

ReachFields reach_fields(const workspace::WorkspaceSymbol& s) {
  return {s.kind, s.qualified_name.has_value(), s.name,
          s.container_name ? std::optional<std::string_view>(*s.container_name) : std::nullopt, s.uri};
}

ReachFields reach_fields(const workspace::SymbolInPlace& s) {
  return {s.kind(), s.has_qualified_name(), s.name(), s.container_name(), s.uri()};
}

bool reachable_fields(const ReachFields& symbol, const LoadedFiles& loaded) {
  if (symbol.kind == kLabel) return false;
  // A lexical: a variable the index stores no qualified name for.
  if (symbol.kind <= 2 && !symbol.qualified) return false;
  // Packages, classes and roles are global names; so are the subs of a
  // named package. A script's own subs exist only where it is loaded.
  if (symbol.kind >= 3 && symbol.kind <= 5) return true;
  if (symbol.container && *symbol.container != "main") return true;
  return loaded.loads(symbol.uri);
}

PackageReach reach_of_fields(const ReachFields& symbol, std::string_view current_package, bool imported,
                             const LoadedFiles& loaded, const NamedPackages& named) {
  const bool module_like = symbol.kind >= 3 && symbol.kind <= 5;
  const std::string_view package = module_like ? symbol.name : symbol.container.value_or("");
  if (!module_like && package == current_package) return PackageReach::OwnPackage;
  if (imported) return PackageReach::Imported;
  if (loaded.loads(symbol.uri)) return PackageReach::LoadedFile;
  if (!package.empty() && named.names(package)) return PackageReach::Named;
  return PackageReach::Unreached;
}

} // namespace

bool reachable_from_other_file(const workspace::WorkspaceSymbol& symbol, const LoadedFiles& loaded) {
  return reachable_fields(reach_fields(symbol), loaded);
}

bool reachable_from_other_file(const workspace::SymbolInPlace& symbol, const LoadedFiles& loaded) {
  return reachable_fields(reach_fields(symbol), loaded);
}

static std::set<std::string, std::less<>> named_packages(std::string_view text) {
  std::set<std::string, std::less<>> names;
  // A name met again (most are) is looked up, never copied.
  const auto name = [&](std::string_view package) {
    if (!names.contains(package)) names.emplace(package);
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_') ||
        (i > 0 && (reach_word_char(text[i - 1]) || text[i - 1] == ':'))) {
      ++i;
      continue;
    }
    // A run of words joined by "::".
    std::size_t end = i;
    std::size_t last_joint = std::string_view::npos;
    bool trailing_joint = false;
    while (true) {
      while (end < text.size() && reach_word_char(text[end])) ++end;
      if (text.substr(end, 2) != "::") break;
      last_joint = end;
      end += 2;
      if (end >= text.size() || !reach_word_char(text[end])) {
        trailing_joint = true;
        break;
      }
    }
    std::size_t after = end;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
    std::size_t before = i;
    while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
    std::size_t word = before;
    while (word > 0 && reach_word_char(text[word - 1])) --word;
    const std::string_view keyword = text.substr(word, before - word);
    if (trailing_joint) {
      // `Foo::` (a symbol-table reference or a string-like class name).
      name(text.substr(i, last_joint - i));
    } else if (text.substr(after, 2) == "->" || keyword == "use" || keyword == "no" || keyword == "require") {
      // `Foo::Bar->method` and `use Foo::Bar` name the whole run.
      name(text.substr(i, end - i));
    } else if (last_joint != std::string_view::npos) {
      // `Foo::Bar::baz(...)`, `$Foo::Bar::x`: the package before the last name.
      name(text.substr(i, last_joint - i));
    }
    i = std::max(end, i + 1);
  }
  return names;
}

NamedPackages::NamedPackages(std::string_view text) : ReadOnFirstQuestion(text, named_packages) {}

bool NamedPackages::names(std::string_view package) const {
  const auto& named = value();
  return named.find(package) != named.end();
}

PackageReach package_reach(const workspace::WorkspaceSymbol& symbol, std::string_view current_package, bool imported,
                           const LoadedFiles& loaded, const NamedPackages& named) {
  return reach_of_fields(reach_fields(symbol), current_package, imported, loaded, named);
}

PackageReach package_reach(const workspace::SymbolInPlace& symbol, std::string_view current_package, bool imported,
                           const LoadedFiles& loaded, const NamedPackages& named) {
  return reach_of_fields(reach_fields(symbol), current_package, imported, loaded, named);
}

bool workspace_symbol_before(PackageReach a_reach, const workspace::WorkspaceSymbol& a, PackageReach b_reach,
                             const workspace::WorkspaceSymbol& b) {
  if (a_reach != b_reach) return a_reach < b_reach;
  if (a.uri != b.uri) return a.uri < b.uri;
  const std::string_view aq = a.qualified_name ? std::string_view(*a.qualified_name) : std::string_view(a.name);
  const std::string_view bq = b.qualified_name ? std::string_view(*b.qualified_name) : std::string_view(b.name);
  if (aq != bq) return aq < bq;
  if (a.name != b.name) return a.name < b.name;
  if (a.range.start.line != b.range.start.line) return a.range.start.line < b.range.start.line;
  if (a.range.start.column != b.range.start.column) return a.range.start.column < b.range.start.column;
  return a.kind < b.kind;
}

void sort_reached(std::vector<ReachedSymbol>& reached) {
  std::sort(reached.begin(), reached.end(), [](const ReachedSymbol& a, const ReachedSymbol& b) {
    return workspace_symbol_before(a.first, *a.second, b.first, *b.second);
  });
}

} // namespace vandrel::ide::completion
