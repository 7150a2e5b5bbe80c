// Turning `use lib` entries into directory texts relative to the workspace
// root, and replaying the statements before an offset. Path arithmetic is
// lexical: component lists, never the file system.
#include "perl/modules/use_lib.hpp"

#include "base/utf8.hpp"

#include <algorithm>

namespace vandrel::perl {
namespace fs = std::filesystem;

namespace {

// A path as its components: repeated and trailing separators and inner `.`
// components vanish; a leading `.` of a relative path stays.
struct Components {
  bool absolute = false;
  std::vector<std::string> parts;

  // `/a//b/./c/` becomes an absolute path with parts a, b, c, while `./x` keeps its dot as a first
  // part. `..` is stored like a name; callers decide what it means.
  explicit Components(std::string_view p) {
    absolute = !p.empty() && p.front() == '/';
    std::size_t i = 0;
    // `i` may equal the size: that round sees an empty part, adds nothing and ends the loop.
    while (i <= p.size()) {
      const auto slash = std::min(p.find('/', i), p.size());
      const std::string_view part = p.substr(i, slash - i);
      if (!part.empty() && (part != "." || (!absolute && parts.empty() && i == 0))) parts.emplace_back(part);
      i = slash + 1;
    }
  }

  // Compares whole components, so `/ws` is a prefix of `/ws/lib` but not of `/wsx`.
  bool starts_with(const Components& prefix) const {
    if (absolute != prefix.absolute || prefix.parts.size() > parts.size()) return false;
    return std::equal(prefix.parts.begin(), prefix.parts.end(), parts.begin());
  }

  std::string text() const {
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) out += '/';
      out += parts[i];
    }
    return out;
  }
};

// A `FindBin`-relative entry applied to its start directory; none when it
// climbs above the start, names an absolute component or leaves the root.
std::optional<std::string> resolve_bin_relative(const std::string& rel, const fs::path& root,
                                                const std::optional<fs::path>& document_dir) {
  if (!rel.empty() && rel.front() == '/') return std::nullopt;
  // Without a document directory the workspace root stands in for the script's directory.
  Components current(document_dir ? document_dir->native() : root.native());
  // Walks the entry over the start directory. From `/ws/t`, `../lib` pops `t`, pushes `lib` and
  // gives `/ws/lib`, which is `lib` relative to the root `/ws`.
  for (const auto& part : Components(rel).parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (current.parts.empty()) return std::nullopt;
      current.parts.pop_back();
      continue;
    }
    current.parts.push_back(part);
  }
  // Tested on the final path only: a walk may pass above the root as long as it ends inside it.
  if (!current.starts_with(Components(root.native()))) return std::nullopt;
  return path_to_relative_string(fs::path(current.text()), root);
}

void erase_all(std::vector<std::string>& list, const std::string& value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// Replays the statements before `offset`; `cancelled` collects `no lib`
// directories when given.
std::vector<std::string> replay(std::string_view source, std::size_t offset, const fs::path& root,
                                const std::optional<fs::path>& document_dir, std::vector<std::string>* cancelled) {
  // The source is cut only at a character boundary; an offset past the end or inside a multi-byte
  // character leaves the whole text to be scanned.
  std::string_view scanned = source;
  if (offset == source.size() ||
      (offset < source.size() && !base::is_utf8_continuation(static_cast<unsigned char>(source[offset])))) {
    scanned = source.substr(0, offset);
  }
  std::vector<std::string> in_force;
  for (const auto& action : extract_use_lib_operations(scanned)) {
    // Both kinds of statement go through the same resolution, because cancelling works by
    // comparing the resulting texts for equality.
    const auto dirs = resolve_use_lib_paths(action.entries, root, document_dir);
    if (action.kind == UseLibAction::Kind::Remove) {
      for (const auto& dir : dirs) {
        erase_all(in_force, dir);
        // Recorded even when the directory was never in force, and once only, so the first
        // cancellation fixes its place.
        if (cancelled && std::find(cancelled->begin(), cancelled->end(), dir) == cancelled->end()) {
          cancelled->push_back(dir);
        }
      }
      continue;
    }
    // Adding a directory again takes it off the cancelled list; a later `no lib` then appends it
    // at the end.
    if (cancelled) {
      for (const auto& dir : dirs) erase_all(*cancelled, dir);
    }
    // Last to first, each moved to the front: `use lib 'a', 'b'` puts a before b.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
      // Erasing first keeps each directory in the list once. With a, b in force, `use lib 'b',
      // 'c'` first gives c, a, b and then b, c, a.
      erase_all(in_force, *it);
      in_force.insert(in_force.begin(), *it);
    }
  }
  return in_force;
}

} // namespace

// Strips the root's components from the front: `/ws/lib/x` under `/ws` gives `lib/x`. The result
// uses `/` throughout, since backslashes are replaced.
std::optional<std::string> path_to_relative_string(const fs::path& path, const fs::path& workspace_root) {
  const Components p(path.native());
  const Components root(workspace_root.native());
  if (p.starts_with(root)) {
    std::string rest;
    for (std::size_t i = root.parts.size(); i < p.parts.size(); ++i) {
      // `/ws/../etc` starts with `/ws` component by component yet leads elsewhere, so a `..` after
      // the root is refused instead of resolved.
      if (p.parts[i] == "..") return std::nullopt;
      if (!rest.empty()) rest += '/';
      rest += p.parts[i];
    }
    if (rest.empty()) return std::string(".");
    std::string text = base::lossy_utf8(rest);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  }
  // Reached when the root is not a prefix; a relative path then has nothing to strip.
  if (!p.absolute) {
    std::string text = base::lossy_utf8(path.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  }
  return std::nullopt;
}

// Entries that resolve to nothing are skipped without a trace, so the result can be shorter than
// `entries` or empty.
std::vector<std::string> resolve_use_lib_paths(std::span<const UseLibEntry> entries, const fs::path& workspace_root,
                                               const std::optional<fs::path>& document_dir) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    std::optional<std::string> dir;
    if (entry.bin_relative) {
      dir = resolve_bin_relative(entry.path, workspace_root, document_dir);
    } else if (entry.path.empty() || entry.path.front() != '/') {
      // Relative texts skip the component arithmetic and are kept exactly as written.
      dir = entry.path;
    } else {
      dir = path_to_relative_string(fs::path(entry.path), workspace_root);
    }
    // Compares resolved texts, so with root `/ws` the entries `lib` and `/ws/lib` yield a single
    // `lib`.
    if (dir && std::find(out.begin(), out.end(), *dir) == out.end()) out.push_back(std::move(*dir));
  }
  return out;
}

std::vector<std::string> resolve_use_lib_paths_from_source_at_offset(std::string_view source, std::size_t offset,
                                                                     const fs::path& workspace_root,
                                                                     const std::optional<fs::path>& document_dir) {
  return replay(source, offset, workspace_root, document_dir, nullptr);
}

std::vector<std::string> no_lib_cancelled_paths_at_offset(std::string_view source, std::size_t offset,
                                                          const fs::path& workspace_root,
                                                          const std::optional<fs::path>& document_dir) {
  std::vector<std::string> cancelled;
  // Run for its effect on `cancelled`; the returned list of directories in force is dropped.
  replay(source, offset, workspace_root, document_dir, &cancelled);
  return cancelled;
}

} // namespace vandrel::perl
