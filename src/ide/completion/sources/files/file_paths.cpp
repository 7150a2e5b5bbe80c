/*
 * Turns the text typed inside a string literal into completion items for one directory at or below
 * a base folder. The text is trimmed, refused if it is absolute or steps to a parent, and split at
 * its last separator into a directory and a name prefix. These textual checks come before the
 * first filesystem call, so refused input never reaches the disk. The directory is then resolved,
 * checked again once links are followed, and walked one level deep. Entries that pass the name
 * filters become candidates, which are sorted, cut to a limit and copied into editor items.
 */
#include "ide/completion/sources/files/file_paths.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "parser/support/source_file.hpp"

#include <algorithm>
#include <array>
#include <system_error>

namespace vandrel::ide::completion {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFilePathMaxTyped = 1024;
constexpr std::size_t kFilePathMaxExamined = 200;
constexpr std::size_t kFilePathMaxItems = 50;

std::string file_path_ascii_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Hidden entries and the directories of version control and build tools.
bool file_path_never_listed(std::string_view name) {
  // The size test keeps a lone "." from counting as hidden, while ".." and ".git" do count. The
  // skip list is matched exactly and by case, so "build" is skipped but "Build" and "build2" are
  // not.
  if (name.size() > 1 && name[0] == '.') return true;
  static constexpr std::array<std::string_view, 6> kSkipped{"build",        "target",       "__pycache__",
                                                            "node_modules", "$RECYCLE.BIN", "System Volume Information"};
  return std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end();
}

// Expects an upper-cased name, since the table holds capitals only. A device name matches alone or
// before a dot: "CON" and "COM1.LOG" are reserved, "CONSOLE" and "COM10" are not, because the
// character after the device must be a dot.
bool file_path_reserved_device(std::string_view upper) {
  static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
  auto matches = [&](std::string_view device) {
    return upper == device || (upper.size() > device.size() && upper.starts_with(device) && upper[device.size()] == '.');
  };
  for (auto device : kPlain)
    if (matches(device)) return true;
  for (std::string_view stem : {std::string_view("COM"), std::string_view("LPT")}) {
    for (char digit = '1'; digit <= '9'; ++digit) {
      std::string device(stem);
      device += digit;
      if (matches(device)) return true;
    }
  }
  return false;
}

bool file_path_showable_name(std::string_view name) {
  // The limit is in bytes, not characters. Validity is tested first so that the decoding loop
  // below meets only well-formed sequences. The loop then refuses the control ranges U+0000 to
  // U+001F and U+007F to U+009F.
  if (name.empty() || name.size() > 255 || !base::is_valid_utf8(name)) return false;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = base::decode_utf8(name, i);
    if (c.cp < 0x20 || (c.cp >= 0x7F && c.cp <= 0x9F)) return false;
    i += c.len;
  }
  return true;
}

// A relative path of plain names and "." steps (one character always passes).
bool file_path_components_ok(std::string_view text) {
  if (text.size() <= 1) return true;
  if (text[0] == '/' || text[0] == '\\') return false;
  if (text.size() >= 2 && text[1] == ':') return false; // a drive prefix
  std::size_t from = 0;
  // The bound is inclusive because text ending in a separator leaves `from` equal to the size:
  // "lib/" gives the parts "lib" and "", and the empty part ends the loop. Only a whole part equal
  // to ".." is refused here, so "a..b" passes.
  while (from <= text.size()) {
    const auto at = text.find_first_of("/\\", from);
    const std::string_view part = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (part == "..") return false;
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return true;
}

// Compares component by component rather than as strings, so "/a/bc" is not within "/a/b". A path
// is within itself. Nothing is resolved here; the caller has to pass both paths in the same form.
bool file_path_is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue; // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

} // namespace

std::pair<std::string, std::optional<std::string>> file_completion_metadata(const fs::path& path, fs::file_type type) {
  const std::string name = base::lossy_utf8(path.filename().string());
  if (type == fs::file_type::directory) {
    const std::string lower = base::ascii_lower(name);
    if (lower == "doc" || lower == "docs" || lower == "documentation")
      return {"documentation directory", std::string("Documentation directory")};
    return {"directory", std::string("Directory")};
  }
  if (type != fs::file_type::regular) return {"file", std::nullopt};
  // Only the last dot counts, so "a.tar.json" is a JSON file. A leading dot starts no extension:
  // ".json" yields an empty one and ends as a plain "file".
  const auto dot = name.rfind('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : base::ascii_lower(name.substr(dot + 1));
  if (ext == "t" || ext == "pl" || ext == "pm") return {"Perl file", std::nullopt};
  if (ext == "rs") return {"Rust source file", std::nullopt};
  if (ext == "js") return {"JavaScript file", std::nullopt};
  if (ext == "py") return {"Python file", std::nullopt};
  if (ext == "md" || ext == "mdx" || ext == "rst" || ext == "pod" || ext == "adoc" || ext == "asciidoc")
    return {"Documentation file", std::nullopt};
  if (ext == "txt") return {"Text file", std::nullopt};
  if (ext == "yml" || ext == "yaml") return {"YAML file", std::nullopt};
  if (ext == "json") return {"JSON file", std::nullopt};
  if (ext == "toml") return {"TOML file", std::nullopt};
  // Reached only when the extension decided nothing, and it compares the whole name: "LICENSE"
  // matches, "license.old" does not, and "README.md" has already returned as documentation.
  const std::string lower = base::ascii_lower(name);
  if (lower == "readme" || lower == "license" || lower == "changelog" || lower == "contributing")
    return {"Project documentation file", std::nullopt};
  return {"file", std::nullopt};
}

std::vector<FilePathCandidate> complete_file_path_candidates(std::string_view typed, const fs::path& base_dir,
                                                             const std::function<bool()>& cancelled) {
  std::vector<FilePathCandidate> out;
  // An empty function means that the call cannot be cancelled; invoking it without this test would
  // throw.
  const auto is_cancelled = [&] { return cancelled && cancelled(); };
  if (is_cancelled() || base_dir.empty()) return out;
  const std::string_view trimmed = base::trim(typed, base::unicode_white_space);
  if (trimmed.size() > kFilePathMaxTyped || trimmed.find('\0') != std::string_view::npos) return out;
  if (!file_path_components_ok(trimmed)) return out;
  // Broader than the component check above: a directory name that merely ends in two dots, as in
  // "a../b", is refused too.
  if (trimmed.find("../") != std::string_view::npos || trimmed.find("..\\") != std::string_view::npos) return out;
  std::string text(trimmed);
  std::replace(text.begin(), text.end(), '\\', '/');

  std::string dir_text = ".";
  std::string name_prefix = text;
  // "lib/Fo" gives the directory "lib" and the prefix "Fo"; "Fo" alone keeps "." and the whole
  // text. With "lib/" the prefix is empty and every name matches it.
  if (const auto slash = text.rfind('/'); slash != std::string::npos && slash != 0) {
    dir_text = text.substr(0, slash);
    name_prefix = text.substr(slash + 1);
  }

  // The typed directory's own last name goes through the skip list too.
  {
    std::string_view last = dir_text;
    while (last.size() > 1 && last.back() == '/') last.remove_suffix(1);
    if (const auto at = last.rfind('/'); at != std::string_view::npos) last = last.substr(at + 1);
    if (last != "." && file_path_never_listed(last)) return out;
  }

  std::error_code ec;
  // The base is resolved first because `root` is resolved below and the two are compared by
  // component. If the folder were itself reached through a link, an unresolved base would make its
  // own subdirectories look like outsiders.
  fs::path base = fs::weakly_canonical(base_dir, ec);
  if (ec) base = base_dir;
  fs::path root = base;
  if (dir_text != ".") {
    root = fs::canonical(base / dir_text, ec);
    if (ec) {
      root = base / dir_text;
      if (!fs::is_directory(root, ec)) return out;
    }
    // A link inside the folder may point anywhere: list only what stays inside.
    if (!file_path_is_within(root, base)) return out;
  }

  std::size_t examined = 1; // the root itself is the first entry looked at
  fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (file_path_never_listed(name)) continue;
      // Tested after the skip list, so skipped names use up no budget, while entries that fail a
      // later filter do. As the count starts at 1, at most 199 entries are inspected. Stopping
      // here, by limit or cancellation, keeps the candidates gathered so far.
      if (is_cancelled() || examined >= kFilePathMaxExamined) break;
      ++examined;
      std::error_code type_ec;
      // The entry's own type is read without following links, so a link to a directory is not
      // marked as a directory and gets the detail "file".
      const auto status = it->symlink_status(type_ec);
      if (type_ec) continue;
      if (!file_path_showable_name(name) || !std::string_view(name).starts_with(name_prefix)) continue;
      if (file_path_reserved_device(file_path_ascii_upper(name))) continue;
      const bool is_dir = status.type() == fs::file_type::directory;
      auto [detail, documentation] = file_completion_metadata(it->path(), status.type());
      out.push_back(FilePathCandidate{parser::build_completion_path(dir_text, name, is_dir), std::move(detail),
                                      std::move(documentation), is_dir});
    }
  }
  // Directory iteration has no specified order, so sorting must precede the cut: the 50 kept are
  // then the smallest paths among the candidates found.
  std::stable_sort(out.begin(), out.end(), [](const FilePathCandidate& a, const FilePathCandidate& b) {
    return a.path < b.path;
  });
  if (out.size() > kFilePathMaxItems) out.resize(kFilePathMaxItems);
  return out;
}

CompletionItems complete_file_paths_in_folder(const FilePathRequest& request, const fs::path& document_folder,
                                              const CompletionCancelProbe& probe) {
  CompletionItems items;
  for (auto& candidate :
       complete_file_path_candidates(request.typed_path, document_folder, [&probe] { return probe(); })) {
    CompletionItem item;
    item.label = candidate.path;
    item.kind = CompletionKind::File;
    item.detail = std::move(candidate.detail);
    item.documentation = std::move(candidate.documentation);
    item.insert_text = candidate.path;
    item.filter_text = candidate.path;
    item.sort_text = "1_" + candidate.path;
    item.text_edit_range = std::pair{request.range_start, request.range_end};
    items.push_back(std::move(item));
  }
  return items;
}

CompletionItems complete_file_paths(const FilePathRequest&, const CompletionCancelProbe&) { return {}; }

} // namespace vandrel::ide::completion
