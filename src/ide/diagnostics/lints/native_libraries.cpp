// Native libraries that FFI::CheckLib-style calls ask for and that no
// library directory holds. File text never makes the server probe
// arbitrary paths: only bare library names are looked up, only as entries
// of the standard library directories (plus the environment's, and a
// call's `libpath` when it lies inside a workspace folder). Directory
// listings come from the caller's cache when it gives one. When any searched
// directory cannot be read, nothing is reported: unknown is silence.
#include "base/text.hpp"
#include "ide/diagnostics/directory_listings.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/walker.hpp"

#include "base/white_space.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace vandrel::ide::diagnostics {

namespace {

namespace k = parser::kinds;
namespace fs = std::filesystem;

// Without `listings` nothing is kept between calls, so `find_library` reads each directory again
// for every library name it looks up.
DirectoryListing list_directory(DirectoryListings* listings, const std::string& dir) {
  return listings ? listings->list(dir) : read_directory_listing(dir);
}

// Strips one pair of matching quotes from a literal's raw text: `'ssl'` gives `ssl`, while text
// without such a pair comes back trimmed but otherwise whole. Blank text gives nothing; `''` gives
// an empty string, which is a value.
std::optional<std::string> literal_text_from_raw(std::string_view raw) {
  std::string_view t = base::trim(raw, base::unicode_white_space);
  if (t.empty()) return std::nullopt;
  // A lone quote character is both front and back of the text, so it would pass the test below as
  // a quoted string and `size() - 2` would wrap round.
  if (t.size() == 1) return std::string(t);
  if ((t.front() == '\'' || t.front() == '"') && t.back() == t.front()) return std::string(t.substr(1, t.size() - 2));
  return std::string(t);
}

// Flattens nested array literals into `out`. Other kinds of node, such as a computed value, add
// nothing, so a call whose `lib` yields no literal leaves `check_call` with no names and no
// report.
void extract_literal_strings(const parser::Node& node, std::vector<std::string>& out) {
  if (const auto* s = node.kind.get_if<k::String>()) {
    if (auto t = literal_text_from_raw(s->value)) out.push_back(std::move(*t));
  } else if (const auto* a = node.kind.get_if<k::ArrayLiteral>()) {
    for (const auto& e : a->elements) extract_literal_strings(e, out);
  } else if (const auto* id = node.kind.get_if<k::Identifier>()) {
    out.push_back(id->name);
  }
}

std::optional<std::string> key_text(const parser::Node& node) {
  if (const auto* id = node.kind.get_if<k::Identifier>()) return id->name;
  if (const auto* s = node.kind.get_if<k::String>()) return literal_text_from_raw(s->value);
  return std::nullopt;
}

// Stops at one character so that the root directory stays `/` and does not become empty.
std::string normal_dir(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Compares text only and never touches the disk. `dir` must be absolute and have no `..`
// component, since `/work/app/../etc` begins with `/work/app/` yet lies outside it.
bool inside_folder(const std::string& dir, const std::vector<std::string>& folders) {
  if (dir.empty() || dir[0] != '/' || dir.find("/../") != std::string::npos || dir.ends_with("/..")) return false;
  for (const auto& f : folders) {
    const std::string root = normal_dir(f);
    // The added slash keeps the match on whole components: with the folder `/work/app`,
    // `/work/app/lib` is inside but `/work/app2` is not.
    if (dir == root || dir.starts_with(root + "/")) return true;
  }
  return false;
}

std::vector<std::string> search_directories(const std::vector<std::string>& libpaths,
                                            const std::vector<std::string>& folders) {
  // A set, so a directory named by several sources is searched once, and the result comes out in
  // sorted order.
  std::set<std::string> dirs = {"/lib", "/lib64", "/usr/lib", "/usr/lib64", "/usr/local/lib", "/opt/local/lib",
                                "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu"};
  for (const auto& p : libpaths)
    if (inside_folder(normal_dir(p), folders)) dirs.insert(normal_dir(p));
  for (const char* var : {"LD_LIBRARY_PATH", "DYLD_LIBRARY_PATH", "LIBRARY_PATH"}) {
    const char* value = std::getenv(var);
    if (!value) continue;
    std::string_view v(value);
    std::size_t start = 0;
    // Splits at colons, the last piece running to the end: `/a:/b` gives `/a` with `start` moving
    // to 3, then `/b` with `start` at 6, past the size of 5. Empty and relative pieces are
    // dropped.
    while (start <= v.size()) {
      std::size_t colon = v.find(':', start);
      if (colon == std::string_view::npos) colon = v.size();
      std::string piece(v.substr(start, colon - start));
      if (!piece.empty() && piece[0] == '/') dirs.insert(normal_dir(piece));
      start = colon + 1;
    }
  }
  return {dirs.begin(), dirs.end()};
}

// Found, not found, or unknown (a directory could not be read).
enum class LibraryLookup { Found, Missing, Unknown };

// Missing is the only answer that leads to a report, so it is given only when every directory was
// listed in full and none held a candidate.
LibraryLookup find_library(std::string_view name, const std::vector<std::string>& dirs,
                           DirectoryListings* listings) {
  std::string_view n = base::trim(name, base::unicode_white_space);
  while (!n.empty() && (n.front() == '\'' || n.front() == '"')) n.remove_prefix(1);
  while (!n.empty() && (n.back() == '\'' || n.back() == '"')) n.remove_suffix(1);
  // Only bare names: nothing that walks the file system.
  if (n.empty() || n.find('/') != std::string_view::npos || n.front() == '.') return LibraryLookup::Unknown;
  // `ssl` and `libssl` both reduce to `ssl`, so either spelling looks for `libssl.so`,
  // `libssl.so.1` and `libssl.a`, besides the name as written.
  const std::string_view b = n.size() >= 3 && n.starts_with("lib") ? n.substr(3) : n;
  const std::string base(b);
  const std::set<std::string> candidates = {std::string(n), "lib" + base + ".so", "lib" + base + ".so.1",
                                            "lib" + base + ".a"};
  bool unknown = false;
  for (const auto& dir : dirs) {
    const DirectoryListing listing = list_directory(listings, dir);
    if (!listing.readable) {
      unknown = true;
      continue;
    }
    for (const auto& c : candidates) {
      // Binary search, which relies on `listing.names` being sorted.
      auto it = std::lower_bound(listing.names.begin(), listing.names.end(), c);
      if (it == listing.names.end()) continue;
      if (*it == c) return LibraryLookup::Found;
      // Accepts versioned files: where only `libssl.so.3` exists, the search for `libssl.so` lands
      // on it, because names that extend a candidate sort directly after it.
      if ((c.ends_with(".so") || c.ends_with(".dylib")) && it->starts_with(c)) return LibraryLookup::Found;
    }
    // A listing that reaches the cap may be incomplete, so a name absent from it is not proof that
    // the library is missing.
    if (listing.names.size() >= kMaxEntriesPerDirectory) unknown = true;
  }
  return unknown ? LibraryLookup::Unknown : LibraryLookup::Missing;
}

// Judges one call. Fully qualified names count in any file, the short ones only when
// `module_loaded` says a providing module is used. Names are gathered from both flat `key =>
// value` arguments and hash literals before any lookup.
void check_call(const parser::Node& node, const k::FunctionCall& call, bool module_loaded,
                const std::vector<std::string>& folders, DirectoryListings* listings, DiagnosticList& out) {
  const std::string& n = call.name;
  const bool qualified = n == "FFI::CheckLib::find_lib" || n == "FFI::CheckLib::check_lib_or_exit" ||
                         n == "FFI::Platypus::Bundle::find_lib" || n == "FFI::Platypus::Bundle::check_lib_or_exit";
  if (!qualified && !(module_loaded && (n == "find_lib" || n == "check_lib_or_exit"))) return;
  std::vector<std::string> libs;
  std::vector<std::string> libpaths;
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    const auto key = key_text(call.args[i]);
    if (!key || (*key != "lib" && *key != "libpath") || i + 1 >= call.args.size()) continue;
    extract_literal_strings(call.args[i + 1], *key == "lib" ? libs : libpaths);
    // Steps over the value just read, so that in `lib => 'libpath'` the string `libpath` is not
    // taken for the next key.
    ++i;
  }
  for (const auto& arg : call.args) {
    const auto* hash = arg.kind.get_if<k::HashLiteral>();
    if (!hash) continue;
    for (const auto& [key, value] : hash->pairs) {
      const auto kt = key_text(key);
      if (kt == "lib") extract_literal_strings(value, libs);
      else if (kt == "libpath") extract_literal_strings(value, libpaths);
    }
  }
  // `std::unique` drops only neighbouring repeats, hence the sort. A library named twice in a call
  // is reported once, and reports follow name order.
  std::sort(libs.begin(), libs.end());
  libs.erase(std::unique(libs.begin(), libs.end()), libs.end());
  if (libs.empty()) return;
  const std::vector<std::string> dirs = search_directories(libpaths, folders);
  for (const auto& lib : libs) {
    if (find_library(lib, dirs, listings) != LibraryLookup::Missing) continue;
    Diagnostic d;
    // Each missing library gets its own record, all spanning the whole call.
    d.range = node.location;
    d.severity = DiagnosticSeverity::Warning;
    d.message = "FFI::CheckLib could not find native library `" + lib + "` in the configured search paths";
    d.suggestion = "Add a matching `libpath` entry or install the library development package";
    out.push_back(std::move(d));
  }
}

} // namespace

void check_native_libraries(const parser::Node& root, const std::vector<std::string>& workspace_folders,
                            DirectoryListings* listings, DiagnosticList& out) {
  // Needs a full walk of its own before any call is judged: a `use` may stand below the calls it
  // serves, and a single pass would ignore short names met before it.
  bool loaded = false;
  walk_node(root, [&loaded](const parser::Node& node) {
    if (const auto* use = node.kind.get_if<k::Use>())
      loaded = loaded || use->module == "FFI::Platypus::Bundle" || use->module == "FFI::CheckLib";
  });
  walk_node(root, [&](const parser::Node& node) {
    if (const auto* call = node.kind.get_if<k::FunctionCall>()) check_call(node, *call, loaded, workspace_folders, listings, out);
  });
}

} // namespace vandrel::ide::diagnostics
