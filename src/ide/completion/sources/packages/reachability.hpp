// Which of another file's declarations a document can reach the way perl
// resolves names: never that file's `my`/`state` variables or its labels,
// its package variables only by their qualified name, and the subs of a
// script's `main` package only when the document loads that script.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vandrel::workspace {
struct WorkspaceSymbol;
class SymbolInPlace;
class WorkspaceIndex;
} // namespace vandrel::workspace

namespace vandrel::ide::completion {

// A `my`/`state` variable (or an `our` inside a block): the index stores no
// qualified name for those, as nothing outside their scope names them.
bool is_lexical_workspace_variable(const workspace::WorkspaceSymbol& symbol);

// A value read from a document's text on the first question (most requests
// ask none); the text must outlive the object.
template <class T> class ReadOnFirstQuestion {
protected:
  using Reader = T (*)(std::string_view);
  ReadOnFirstQuestion(std::string_view text, Reader reader) : text_(text), reader_(reader) {}
  const T& value() const {
    if (!value_) value_ = reader_(text_);
    return *value_;
  }

private:
  std::string_view text_;
  Reader reader_;
  mutable std::optional<T> value_;
};

// A path a document loads: by a quoted path, or for `module` (its path
// Foo/Bar.pm).
struct LoadedPath {
  std::string path;
  std::string module; // empty for a quoted path
};

// The files a document loads by path (`require "x.pl"`, `do 'lib/y.pl'`)
// or by module name (`use Foo::Bar` reads Foo/Bar.pm), as trailing path
// pieces of those files' URIs. Given the index, a module name whose
// `package` statement some file at the end of such a path holds loads only
// those files: `use Config` reads lib/Config.pm, never CPAN/Config.pm,
// which perl finds under no include root for that name. The index is asked
// here, never later, so the tests may run while its lock is held.
class LoadedFiles : ReadOnFirstQuestion<std::vector<LoadedPath>> {
public:
  explicit LoadedFiles(std::string_view text, const workspace::WorkspaceIndex* index = nullptr);
  // Whether `uri` ends with one of the loaded paths at a "/" boundary (for
  // a module name, and with the index, is one of its files).
  bool loads(std::string_view uri) const;
  // Exactly the URIs `loads` accepts, with the index: a search can then
  // look those files up instead of asking of each file it meets. None
  // without the index.
  std::optional<std::vector<std::string_view>> exact_files() const;

private:
  // By module name, the URIs of the files declaring it; absent: no index.
  std::optional<std::map<std::string, std::vector<std::string>, std::less<>>> module_files_;
  // For a quoted path or a module no file declares, the index's files with
  // the path's file name: those the path may end (`loads` still decides).
  std::vector<std::string> named_like_paths_;
  // The loaded paths' file names, made on the first question: most URIs
  // asked about end in none of them (a word search asks of every file).
  mutable std::optional<std::unordered_set<std::string_view>> file_names_;
};

// Whether a symbol declared in another file than the document can be
// offered bare or by a qualified name the document would type: labels and
// lexicals never; `main` subs, constants and formats only from a loaded
// file.
bool reachable_from_other_file(const workspace::WorkspaceSymbol& symbol, const LoadedFiles& loaded);
// The same for a symbol still in the index, before it is copied out.
bool reachable_from_other_file(const workspace::SymbolInPlace& symbol, const LoadedFiles& loaded);

// The packages a document's code names: each `Foo::Bar::` and `Foo::Bar->`
// (a call `Foo::Bar::baz(...)` names Foo::Bar, and Foo).
class NamedPackages : ReadOnFirstQuestion<std::set<std::string, std::less<>>> {
public:
  explicit NamedPackages(std::string_view text);
  bool names(std::string_view package) const;
  const std::set<std::string, std::less<>>& all() const { return value(); }
};

// How a bare or qualified name of another file's package reaches the
// document, nearest first: the order perl looks a bare name up in (the
// document's own package, then what it imports), then a file the document
// loads, then a package its code names. Unreached: neither, so perl would
// not find the name there (its module is never loaded).
enum class PackageReach : std::uint8_t { OwnPackage, Imported, LoadedFile, Named, Unreached };

// The reach of a sub, constant or package declared in another file than the
// document; `imported` says the document's import list holds the name.
PackageReach package_reach(const workspace::WorkspaceSymbol& symbol, std::string_view current_package, bool imported,
                           const LoadedFiles& loaded, const NamedPackages& named);
PackageReach package_reach(const workspace::SymbolInPlace& symbol, std::string_view current_package, bool imported,
                           const LoadedFiles& loaded, const NamedPackages& named);

// The order same-named workspace items are offered in, so that which of them
// survives de-duplication never depends on the index's own order: nearer
// reach first, then the declaring file's URI, then the qualified name.
bool workspace_symbol_before(PackageReach a_reach, const workspace::WorkspaceSymbol& a, PackageReach b_reach,
                             const workspace::WorkspaceSymbol& b);

// Workspace items with their reach, put in `workspace_symbol_before`'s order.
using ReachedSymbol = std::pair<PackageReach, const workspace::WorkspaceSymbol*>;
void sort_reached(std::vector<ReachedSymbol>& reached);

} // namespace vandrel::ide::completion
