// Modules installed outside the workspace (the interpreter's @INC, PERL5LIB,
// absolute include directories), read on demand: a module file is parsed
// when a request first needs one of its classes, summed up (packages,
// parents, roles, subs and where each is declared) and the summary kept;
// the text and tree are dropped. Nothing here walks a directory, indexes a
// library wholesale or runs any of the code.
// Thread-safety: `InstalledModuleLibrary` may be shared by any number of
// threads (one lock, held only to look up or store a summary, never while a
// file is read or parsed); `InstalledClasses` is one request's view and is
// used by one thread at a time.
#pragma once

#include "base/wire_location.hpp"
#include "semantic/classes/parent_choices.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vandrel::semantic::classes {
struct ClassModel;
}

namespace vandrel::workspace::installed {

struct InstalledSub {
  std::string name;      // bare
  base::WireRange range; // the name in `sub NAME`
  // `*name = \&Other::impl` where another file defines `Other::impl`: the
  // glob holds that sub, so its definition is there (`range` is the glob's
  // line, for when that file cannot be read). Package, then bare name.
  std::optional<std::pair<std::string, std::string>> alias_of;
};

// An `@ISA = (...)` a condition chooses at load time (the class models'
// own reading).
using ParentChoice = semantic::classes::ParentChoice;

struct InstalledPackage {
  std::string name;
  std::vector<std::string> parents; // @ISA, parent, base, extends: in order
  // When a branch requires a module before it sets @ISA: the choices in
  // file order, and `parents` holds only what no choice decides.
  std::vector<ParentChoice> parent_choices;
  std::vector<std::string> roles;
  bool uses_c3 = false;
  // An object framework (Moo, Moose, Mojo::Base, ...) makes a constructor
  // the text may not show.
  bool framework_constructor = false;
  std::optional<base::WireRange> declaration; // the name in `package NAME`
  std::vector<InstalledSub> subs;            // Perl definitions and generated accessors, file order

  // The definition perl ends up with: the last of that name.
  const InstalledSub* sub(std::string_view name) const;
};

struct InstalledModuleFile {
  std::string uri; // file URI of the module
  // The file loads compiled code (`XSLoader::load`, `bootstrap`): its
  // packages may hold subs no Perl text declares.
  bool loads_xs = false;
  std::vector<InstalledPackage> packages;
  // The class models of the file's whole text when the summary parsed that
  // text itself, and the text's content hash: a hover's walk over the same
  // text takes them instead of parsing it again. Null otherwise.
  std::shared_ptr<const std::vector<semantic::classes::ClassModel>> class_models;
  std::uint64_t text_hash = 0;

  const InstalledPackage* package(std::string_view name) const;
};

// Sums up a module's text. `uri` is kept as given.
InstalledModuleFile summarize_installed_module(std::string uri, std::string_view text);
// The same for a text already parsed (`tree` is its parse); `models`, when
// given, are `tree`'s class models, built already.
InstalledModuleFile summarize_installed_module(std::string uri, std::string_view text, const parser::Node& tree,
                                               const std::vector<semantic::classes::ClassModel>* models = nullptr);
// Whether a module's text loads compiled (XS) code, as its summary's
// `loads_xs` says.
bool loads_compiled_code(std::string_view text);

// The span of NAME in the first `package NAME` statement at a line's start
// (a plain text scan); none when the text declares no such package.
std::optional<std::pair<std::size_t, std::size_t>> find_package_declaration(std::string_view text,
                                                                            std::string_view name);

// A text the caller has parsed already (an open document): a module file
// holding exactly this text is summed up from `tree` rather than parsed
// again. `tree` is the parse of the text's code part (before `__END__` or
// `__DATA__`), which is all a summary reads.
struct ParsedText {
  std::string_view text;
  const parser::Node* tree = nullptr;
  // `tree`'s class models when they are built already (asked only when a
  // summary is made of the text); null: the summary builds its own.
  std::function<const std::vector<semantic::classes::ClassModel>*()> class_models{};
};

// Summaries by file, each checked against the file's size and modification
// time on every use, the least recently used dropped beyond `capacity`.
class InstalledModuleLibrary {
public:
  explicit InstalledModuleLibrary(std::size_t capacity = 256) : capacity_(capacity) {}

  // The summary of the module file at `path` (absolute); none when it is no
  // readable regular file of at most 1 MiB. `parsed`: a text at hand with
  // its tree, used when the file holds that very text.
  std::shared_ptr<const InstalledModuleFile> read(const std::filesystem::path& path,
                                                  const ParsedText* parsed = nullptr);
  // The class models a summary kept of the file at `path`, when it was made
  // of exactly `text`; null otherwise. Reads no file and parses nothing.
  std::shared_ptr<const std::vector<semantic::classes::ClassModel>> class_models_of(const std::filesystem::path& path,
                                                                                    std::string_view text) const;
  // How many files were parsed so far (a repeated read of an unchanged file
  // parses nothing).
  std::size_t parses() const;
  std::size_t size() const;

private:
  struct Stamp {
    std::uintmax_t size = 0;
    std::int64_t mtime = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  struct Entry {
    Stamp stamp;
    std::shared_ptr<const InstalledModuleFile> file;
    std::list<std::string>::iterator lru;
  };
  mutable std::mutex mu_;
  std::size_t capacity_;
  std::size_t parses_ = 0;
  std::list<std::string> lru_; // front: most recent
  std::unordered_map<std::string, Entry> entries_;
};

// Where a module file lies for a document: the path of `Name/Of/Module.pm`
// perl would load, or none.
using ModuleFileResolver = std::function<std::optional<std::filesystem::path>(std::string_view module)>;

// A class as an installed file declares it.
struct InstalledClass {
  std::shared_ptr<const InstalledModuleFile> file;
  const InstalledPackage* package = nullptr; // into `file`
  // The parents perl ends up with: the package's own, with its load-time
  // choice made by which modules this request can load.
  std::vector<std::string> parents;
};

// The installed classes one request can reach: a class is looked for in the
// file perl loads for its name. Each answer is remembered for the request.
class InstalledClasses {
public:
  InstalledClasses(std::shared_ptr<InstalledModuleLibrary> library, ModuleFileResolver resolve)
      : library_(std::move(library)), resolve_(std::move(resolve)) {}

  // The requesting document's text and tree, which the caller keeps alive
  // for as long as this view is used: an installed file holding that very
  // text (the document is a copy of it, or the file itself) is summed up
  // from the tree, not parsed again while the request waits.
  void use_parsed(ParsedText parsed) { parsed_ = parsed; }

  // None when no file is found for the name or the file does not declare
  // the package.
  std::optional<InstalledClass> find(std::string_view class_name);

  // The definition of `method` in the class `class_name` itself (not its
  // parents): the sub's name in the installed file, or in the file of the
  // sub a glob alias holds.
  std::optional<base::WireLocation> method_location(std::string_view class_name, std::string_view method);

private:
  std::vector<std::string> choose_parents(const InstalledPackage& package);

  std::shared_ptr<InstalledModuleLibrary> library_;
  ModuleFileResolver resolve_;
  std::optional<ParsedText> parsed_;
  std::unordered_map<std::string, std::optional<InstalledClass>> seen_;
};

// The first of `dirs` (absolute include directories, in search order) that
// holds the module's file; a module name that is no plain `A::B` name gives
// none.
std::optional<std::filesystem::path> module_file_in_dirs(std::string_view module,
                                                         const std::vector<std::filesystem::path>& dirs);

} // namespace vandrel::workspace::installed
