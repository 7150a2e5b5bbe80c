// Which of another file's declarations a document can reach the way perl
// resolves names: never that file's `my`/`state` variables or its labels,
// its package variables only by their qualified name, and the subs of a
// script's `main` package only when the document loads that script.
#pragma once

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

} // namespace vandrel::ide::completion
