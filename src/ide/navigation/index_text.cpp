// Index locations read against their text; see index_text.hpp.
#include "ide/navigation/index_text.hpp"

#include "base/file_read.hpp"
#include "base/uri.hpp"
#include "ide/navigation/definition.hpp"
#include "workspace/index/lsp_records.hpp"
#include "workspace/index/workspace_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <unordered_map>

namespace vandrel::ide::navigation {

namespace {
// Plain ASCII ranges, so the answer doesn't depend on the locale. Bytes of a multi-byte UTF-8
// character are not word bytes, so a name right beside one still counts as standing alone.
bool idx_is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
} // namespace

// A null index gets the same answer as an unknown document, so callers can pass their index on
// untested. Hold the returned pointer for as long as views of its text are in use.
std::shared_ptr<const base::LineIndex> indexed_lines(const workspace::WorkspaceIndex* index, std::string_view uri) {
  if (!index) return nullptr;
  const auto doc = index->document_store().get(uri);
  if (!doc) return nullptr;
  return doc->line_index;
}

std::optional<std::pair<std::size_t, std::size_t>> name_within(std::string_view text, std::size_t start,
                                                               std::size_t end, std::string_view name) {
  // The order of the tests bounds `start` too: `start <= end <= size` keeps `substr` from throwing
  // and `end - start` from wrapping. An empty name would match everywhere, so it is refused.
  if (name.empty() || start > end || end > text.size()) return std::nullopt;
  const std::string_view part = text.substr(start, end - start);
  // Offsets found in `part` are relative to it, so `start` is added back: with `start` 100, a name
  // at 4..7 of the part is 104..107 of the text.
  if (const auto sub = find_subroutine_definition(part, name)) return std::pair{start + sub->first, start + sub->second};
  // A rejected hit moves the search on by one byte. For `foo` in `xfoo foo`, the hit at 1 fails
  // because of the `x` and the one at 5 is taken. The neighbour tests look only inside the range,
  // and `:` is no word byte, so `bar` is found in `Foo::bar`.
  for (std::size_t at = part.find(name); at != std::string_view::npos; at = part.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if (at > 0 && idx_is_word(part[at - 1])) continue;
    if (after < part.size() && idx_is_word(part[after])) continue;
    return std::pair{start + at, start + after};
  }
  return std::nullopt;
}

std::optional<base::WireLocation> index_location_at_name(const workspace::WorkspaceIndex* index,
                                                         const workspace::Location& location, std::string_view name) {
  auto wire = workspace::to_lsp_location(location);
  if (!wire || wire->uri.empty()) return std::nullopt;
  // Narrowing is optional: without indexed text, or when the name isn't in the range, the
  // converted location goes out with its full range instead of being dropped.
  if (const auto lines = indexed_lines(index, location.uri)) {
    if (const auto span = name_within(lines->text(), location.range.start.byte, location.range.end.byte, name)) {
      const auto s = lines->offset_to_position(span->first);
      const auto e = lines->offset_to_position(span->second);
      wire->range = base::WireRange{{s.line, s.column}, {e.line, e.column}};
    }
  }
  return wire;
}

namespace {

// `package NAME` with its keyword at `p` on the line starting at `line`.
template <class Found>
void idx_package_statement(std::string_view text, std::size_t line, std::size_t p, Found&& found) {
  // `package` has 7 letters, so this tests the byte after it. `packages`, `package;` and a keyword
  // ending the text are refused, and so is a name on the following line.
  if (!(p + 7 < text.size() && (text[p + 7] == ' ' || text[p + 7] == '\t'))) return;
  std::size_t q = p + 7;
  while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
  // The name takes both package separators, `::` and the older `'`, and ends at the first other
  // byte: `package Foo::Bar 1.2 {` gives `Foo::Bar`.
  std::size_t e = q;
  while (e < text.size() && (idx_is_word(text[e]) || text[e] == ':' || text[e] == '\'')) ++e;
  // `package ;` leaves `e == q` and reports nothing. The name passed on is a view into `text`,
  // which callers must copy to keep.
  if (e > q) found(line, p, text.substr(q, e - q));
}

// Calls `found(line_start, keyword_start, package)` for each `package NAME`
// line whose line starts before `limit` (its leading blanks read up to `limit`).
template <class Found>
void idx_package_lines(std::string_view text, std::size_t limit, Found&& found) {
  limit = std::min(limit, text.size());
  // The keyword may begin exactly at `limit`, while its line must begin before it (tested below).
  // In `  package A;` a limit of 2 finds the statement and a limit of 1 doesn't. The name itself
  // is read past `limit`, so an offset inside the statement already gets the new package.
  for (std::size_t p = text.find("package"); p != std::string_view::npos && p <= limit;
       p = text.find("package", p + 7)) {
    // Only blanks between the line's start and the keyword.
    std::size_t line = p;
    while (line > 0 && (text[line - 1] == ' ' || text[line - 1] == '\t')) --line;
    if (line > 0 && text[line - 1] != '\n') continue;
    if (line >= limit) continue;
    idx_package_statement(text, line, p, found);
  }
}

// The same from the line starts a line index knows: a look at each line's
// first word instead of a search of the whole text. Lines begin after a line
// feed only (a lone carriage return starts none).
template <class Found>
void idx_package_lines(const base::LineIndex& lines, Found&& found) {
  const std::string_view text = lines.text();
  for (const std::size_t line : lines.line_starts()) {
    // A text that ends in a line feed can have a last line start equal to its size, with no byte
    // left to read.
    if (line >= text.size()) break;
    if (line > 0 && text[line - 1] != '\n') continue;
    std::size_t p = line;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    // The length test comes first because `p` may have run to the end of the text. This overload
    // must accept the same lines as the text search, since PackageLines can be built from either.
    if (p + 7 < text.size() && text[p] == 'p' && text.substr(p, 7) == "package")
      idx_package_statement(text, line, p, found);
  }
}

} // namespace

std::string package_before(std::string_view text, std::size_t offset) {
  // Statements arrive in text order and each overwrites the one before, so the last one stands.
  std::string current = "main";
  idx_package_lines(text, offset,
                    [&](std::size_t, std::size_t, std::string_view name) { current = std::string(name); });
  return current;
}

PackageLines::PackageLines(std::string_view text) {
  idx_package_lines(text, text.size(), [&](std::size_t line, std::size_t keyword, std::string_view name) {
    // The name is copied, so the object doesn't depend on the text it was built from.
    starts_.push_back({line, keyword, std::string(name)});
  });
}

PackageLines::PackageLines(const base::LineIndex& lines) {
  idx_package_lines(lines, [&](std::size_t line, std::size_t keyword, std::string_view name) {
    starts_.push_back({line, keyword, std::string(name)});
  });
}

// Entries are keyed by address, and a freed index's address can be used again for another text. An
// entry therefore counts only while its weak pointer still locks to the very index asked about.
// Being weak, it doesn't keep the text alive either.
std::shared_ptr<const PackageLines> PackageLinesCache::of(const std::shared_ptr<const base::LineIndex>& lines) {
  if (!lines) return nullptr;
  {
    std::lock_guard lock(mu_);
    if (const auto it = cache_.find(lines.get()); it != cache_.end() && it->second.text.lock() == lines)
      return it->second.packages;
  }
  // Two threads that miss together both read the text; the later one replaces the entry with equal
  // contents.
  auto packages = std::make_shared<const PackageLines>(*lines); // read outside the lock
  std::lock_guard lock(mu_);
  // Clearing drops only the cache's own share: package lines already handed out live on through
  // their shared pointers.
  if (cache_.size() >= kMaxTexts) cache_.clear();
  cache_[lines.get()] = Entry{lines, packages};
  return packages;
}

// The returned view points into this object, except for the literal `main`, so it must not outlive
// the PackageLines. The binary search relies on `starts_` being in text order.
std::string_view PackageLines::package_before(std::size_t offset) const {
  // The last package line that starts before `offset` with its keyword
  // not after it (as the scan up to `offset` would see it).
  auto it = std::lower_bound(starts_.begin(), starts_.end(), offset,
                             [](const PackageLine& entry, std::size_t at) { return entry.line < at; });
  while (it != starts_.begin()) {
    --it;
    // The search compares line starts only, so an offset within a line's leading blanks lands on
    // that line too. With a line at 10, its keyword at 14 and offset 12, the entry is passed over
    // and the previous package holds.
    if (it->keyword <= offset) return it->package;
  }
  return "main";
}

namespace {

// Here `:` is part of a word, unlike in name_within: `bar` isn't found in `Foo::bar`. Sigils and
// quotes do end a word, so `foo` is found in `&foo`.
bool idx_names_word(std::string_view text, std::string_view name) {
  const auto word = [](char c) { return idx_is_word(c) || c == ':'; };
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if ((at == 0 || !word(text[at - 1])) && (end >= text.size() || !word(text[end]))) return true;
  }
  return false;
}

} // namespace

bool exports_by_default(std::string_view module_text, std::string_view name) {
  for (std::size_t at = module_text.find("@EXPORT"); at != std::string_view::npos;
       at = module_text.find("@EXPORT", at + 1)) {
    const std::size_t after = at + 7;
    if (after < module_text.size() && (idx_is_word(module_text[after]))) continue; // @EXPORT_OK, @EXPORT_TAGS
    const std::size_t end = module_text.find(';', after);
    // The slice runs from after `@EXPORT` up to the `;`, or to the end of the text when there is
    // none. `@EXPORT = qw(croak carp);` is searched as ` = qw(croak carp)`, where the bracket and
    // the blank delimit `croak`.
    if (idx_names_word(module_text.substr(after, end == std::string_view::npos ? std::string_view::npos : end - after),
                       name))
      return true;
  }
  return false;
}

std::optional<std::string> default_export_source(
    std::string_view text, std::string_view name,
    const std::function<std::optional<std::string>(std::string_view module)>& module_text) {
  if (name.empty() || !module_text) return std::nullopt;
  for (std::size_t at = text.find("use "); at != std::string_view::npos; at = text.find("use ", at + 4)) {
    std::size_t line = at;
    while (line > 0 && (text[line - 1] == ' ' || text[line - 1] == '\t')) --line;
    if (line > 0 && text[line - 1] != '\n') continue;
    std::size_t p = at + 4;
    while (p < text.size() && text[p] == ' ') ++p;
    std::size_t e = p;
    while (e < text.size() && (idx_is_word(text[e]) || text[e] == ':')) ++e;
    if (e == p || !(text[p] >= 'A' && text[p] <= 'Z')) continue;
    // No import list: only blanks or a version number before the `;`.
    std::size_t q = e;
    while (q < text.size() && (text[q] == ' ' || text[q] == '\t' || (text[q] >= '0' && text[q] <= '9') || text[q] == '.' ||
                               text[q] == '_'))
      ++q;
    // `use POSIX 1.09;` reaches the `;` and goes on, while `use POSIX qw(floor);` and `use POSIX
    // ();` stop at `q` and `(` and are left out.
    if (q >= text.size() || text[q] != ';') continue;
    const std::string module(text.substr(p, e - p));
    // The module's source is asked for only after the cheap tests have passed, as the callback may
    // have to read a file. The first module in text order that exports the name wins.
    if (const auto source = module_text(module); source && exports_by_default(*source, name)) return module;
  }
  return std::nullopt;
}

bool sub_statement_at(std::string_view text, std::size_t at) {
  // A `sub` that ends the text has no following blank and fails the length test. The cast is
  // needed because `isspace` is undefined for negative `char` values.
  return at + 3 < text.size() && text.compare(at, 3, "sub") == 0 && std::isspace(static_cast<unsigned char>(text[at + 3]));
}

std::string export_statements(std::string_view module_text) {
  std::string out;
  // `@EXPORT`, or qualified (Config.pm's `@Config::EXPORT = qw(%Config)`).
  const auto next = [&](std::size_t from) {
    // Only the prefix `EXPORT` is matched, so `@EXPORT_OK` statements are copied as well;
    // exports_by_default passes over them when it reads the result.
    for (std::size_t at = module_text.find("EXPORT", from); at != std::string_view::npos;
         at = module_text.find("EXPORT", at + 6)) {
      if (at > 0 && module_text[at - 1] == '@') return at - 1;
      if (at < 3 || module_text.compare(at - 2, 2, "::") != 0) continue;
      std::size_t start = at - 2;
      while (start > 0 && (std::isalnum(static_cast<unsigned char>(module_text[start - 1])) ||
                           module_text[start - 1] == '_' || module_text[start - 1] == ':'))
        --start;
      // In `@Config::EXPORT`, `EXPORT` is at 9 and the walk goes back from 7 to 1, with the `@` at
      // 0, which is returned. `start < at - 2` demands a package name between `@` and `::`.
      if (start > 0 && start < at - 2 && module_text[start - 1] == '@') return start - 1;
    }
    return std::string_view::npos;
  };
  for (std::size_t at = next(0); at != std::string_view::npos;) {
    // A statement holds any later `@EXPORT` before its `;`, and that one's
    // statement ends at the same `;`: both are kept whole.
    const std::size_t end = module_text.find(';', at + 7);
    if (end == std::string_view::npos) {
      out += module_text.substr(at);
      break;
    }
    // The `;` is kept, since without it exports_by_default would read on from one joined statement
    // into the next.
    out += module_text.substr(at, end + 1 - at);
    at = next(end + 1);
  }
  return out;
}

std::optional<std::string> ExportStatementsCache::of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The stamp is taken before the file is read. If the file changes in between, the entry carries
  // the older stamp, and the next call sees a difference and reads again.
  const Stamp stamp{static_cast<std::int64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  {
    std::lock_guard lock(mu_);
    if (const auto it = kept_.find(path.string()); it != kept_.end() && it->second.stamp == stamp)
      return it->second.statements;
  }
  // Regular files only, bounded: the path may name a FIFO or a device.
  const auto text = base::read_regular_file(path);
  // Failures are not kept, so a file that becomes readable later is found by the next call.
  if (!text) return std::nullopt;
  std::string statements = export_statements(*text);
  std::lock_guard lock(mu_);
  if (kept_.size() >= kMaxFiles) kept_.clear();
  kept_.insert_or_assign(path.string(), Entry{stamp, statements});
  return statements;
}

std::optional<std::filesystem::path> local_file_path(std::string_view uri) {
  if (uri.starts_with("file:")) return base::uri_to_fs_path(uri);
  // An absolute path is taken byte for byte; only the `file:` form goes through the URI
  // conversion.
  if (uri.starts_with("/")) return std::filesystem::path(std::string(uri));
  return std::nullopt;
}

std::optional<std::string> module_export_statements(const workspace::WorkspaceIndex* index, std::string_view uri,
                                                    ExportStatementsCache* cache) {
  // The index's text goes first and bypasses `cache`, which only serves files read from disk.
  if (const auto lines = indexed_lines(index, uri)) return export_statements(lines->text());
  const auto path = local_file_path(uri);
  if (!path) return std::nullopt;
  if (cache) return cache->of(*path);
  const auto text = base::read_regular_file(*path);
  if (!text) return std::nullopt;
  return export_statements(*text);
}

} // namespace vandrel::ide::navigation
