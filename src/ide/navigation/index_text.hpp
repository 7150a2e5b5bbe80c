// Reading index locations back against the indexed text: the index keeps a
// sub's whole statement and a call's whole expression, editors want the
// name. Also the package in effect at a byte of a file read as text, for
// files other than the request's (no parse).
#pragma once

#include "base/line_index.hpp"
#include "base/wire_location.hpp"

#include <filesystem>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::workspace {
class WorkspaceIndex;
struct Location;
} // namespace vandrel::workspace

namespace vandrel::ide::navigation {

// The indexed text of `uri` with its line index; null when the index holds none.
std::shared_ptr<const base::LineIndex> indexed_lines(const workspace::WorkspaceIndex* index, std::string_view uri);

// Whether a `sub` statement starts at `at` of `text` (the keyword and a
// blank): an indexed definition's range starts so when it is one.
bool sub_statement_at(std::string_view text, std::size_t at);

// The byte span [start, end) of `name` inside [start, end) of `text`, as a
// whole word (a `sub NAME` first, else the first standalone occurrence); none
// when it does not occur there.
std::optional<std::pair<std::size_t, std::size_t>> name_within(std::string_view text, std::size_t start,
                                                               std::size_t end, std::string_view name);

// The protocol location of an index location, narrowed to `name` when the
// indexed text shows it there; none when the location does not convert.
std::optional<base::WireLocation> index_location_at_name(const workspace::WorkspaceIndex* index,
                                                         const workspace::Location& location, std::string_view name);

// The package of the last `package NAME` statement that begins a line
// before `offset` ("main" when none); blocks are not followed.
std::string package_before(std::string_view text, std::size_t offset);

// The module a bare call of `name` comes from through a `use Module;` (no
// import list) at a line start of `text` whose `@EXPORT` names it; none when
// no such module does. `module_text` reads a module's source (none: not
// found). Modules whose name starts in lower case (pragmas) are not read.
std::optional<std::string> default_export_source(
    std::string_view text, std::string_view name,
    const std::function<std::optional<std::string>(std::string_view module)>& module_text);

// Whether `module_text` lists `name` in its `@EXPORT` (not `@EXPORT_OK`).
bool exports_by_default(std::string_view module_text, std::string_view name);

// What `exports_by_default` reads of a module's text: each statement from
// an `@EXPORT` to its `;`, in file order. It gives the same answer as the
// whole text for every name, from a fraction of its size.
std::string export_statements(std::string_view module_text);

// The local path a `file:` URI or an absolute path names; none otherwise.
std::optional<std::filesystem::path> local_file_path(std::string_view uri);

// Export statements of files outside the index, by path, each kept while
// the file's size and modification time stay as they were read: requests
// read the exports of the same few modules (`Carp`, `POSIX`) again and
// again. Shared by any number of threads; no lock is held while a file is
// read.
class ExportStatementsCache {
public:
  static constexpr std::size_t kMaxFiles = 4096;
  // None when the path is no readable regular file.
  std::optional<std::string> of(const std::filesystem::path& path);

private:
  struct Stamp {
    std::int64_t size = 0, seconds = 0, nanoseconds = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  struct Entry {
    Stamp stamp;
    std::string statements;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Entry> kept_;
};

// The `export_statements` of the module file at `uri`: from the index's
// text when it holds one, else from the file (through `cache` when given).
// None when neither can be read.
std::optional<std::string> module_export_statements(const workspace::WorkspaceIndex* index, std::string_view uri,
                                                    ExportStatementsCache* cache = nullptr);

// The same for many offsets of one text: the `package` lines read once.
class PackageLines {
public:
  explicit PackageLines(std::string_view text);
  // The same for the text of `lines`, read from its line starts.
  explicit PackageLines(const base::LineIndex& lines);
  // As package_before(text, offset).
  std::string_view package_before(std::size_t offset) const;

private:
  struct PackageLine {
    std::size_t line = 0;    // where the line starts
    std::size_t keyword = 0; // where `package` starts
    std::string package;
  };
  std::vector<PackageLine> starts_; // in text order
};

// The package lines of indexed texts, shared: read once per text, not once
// per request (the texts are immutable; a text that is gone or was replaced
// is read anew). Bounded: emptied whole when full, like the other per-text
// caches. The core keeps one per connection and hands it to the engines.
// Thread-safe; no lock is held while a text is read.
class PackageLinesCache {
 public:
  static constexpr std::size_t kMaxTexts = 8192;
  std::shared_ptr<const PackageLines> of(const std::shared_ptr<const base::LineIndex>& lines);

 private:
  struct Entry {
    std::weak_ptr<const base::LineIndex> text;
    std::shared_ptr<const PackageLines> packages;
  };
  std::mutex mu_;
  std::unordered_map<const base::LineIndex*, Entry> cache_;
};

} // namespace vandrel::ide::navigation
