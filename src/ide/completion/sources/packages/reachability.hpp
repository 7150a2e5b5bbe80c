// Which of another file's declarations a document can reach the way perl
// resolves names: never that file's `my`/`state` variables or its labels,
// its package variables only by their qualified name, and the subs of a
// script's `main` package only when the document loads that script.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace {
struct WorkspaceSymbol;
}

namespace vandrel::ide::completion {

// A `my`/`state` variable (or an `our` inside a block): the index stores no
// qualified name for those, as nothing outside their scope names them.
bool is_lexical_workspace_variable(const workspace::WorkspaceSymbol& symbol);

// The files a document loads by path (`require "x.pl"`, `do 'lib/y.pl'`)
// or by module name (`use Foo::Bar` reads Foo/Bar.pm), as trailing path
// pieces of those files' URIs.
// The text is read on the first question (most requests ask none); it
// must outlive the object.
class LoadedFiles {
public:
  explicit LoadedFiles(std::string_view text) : text_(text) {}
  // Whether `uri` ends with one of the loaded paths at a "/" boundary.
  bool loads(std::string_view uri) const;

private:
  void read() const;
  std::string_view text_;
  mutable bool read_ = false;
  mutable std::vector<std::string> paths_;
};

// Whether a symbol declared in another file than the document can be
// offered bare or by a qualified name the document would type: labels and
// lexicals never; `main` subs, constants and formats only from a loaded
// file.
bool reachable_from_other_file(const workspace::WorkspaceSymbol& symbol, const LoadedFiles& loaded);

// The packages a document's code names: each `Foo::Bar::` and `Foo::Bar->`
// (a call `Foo::Bar::baz(...)` names Foo::Bar, and Foo). Read on the first
// question; the text must outlive the object.
class NamedPackages {
public:
  explicit NamedPackages(std::string_view text) : text_(text) {}
  bool names(std::string_view package) const;

private:
  void read() const;
  std::string_view text_;
  mutable bool read_ = false;
  mutable std::set<std::string, std::less<>> names_;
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

// The order same-named workspace items are offered in, so that which of them
// survives de-duplication never depends on the index's own order: nearer
// reach first, then the declaring file's URI, then the qualified name.
bool workspace_symbol_before(PackageReach a_reach, const workspace::WorkspaceSymbol& a, PackageReach b_reach,
                             const workspace::WorkspaceSymbol& b);

} // namespace vandrel::ide::completion
