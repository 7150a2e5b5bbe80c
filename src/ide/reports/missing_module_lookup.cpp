/*
 * Works out where a module's file would be searched for and whether each place holds one. The
 * steps build on each other: the name is checked, turned into a relative path, and that path is
 * joined to the include roots of a context. The name check belongs first, because the later steps
 * do not look at the name again. No state is kept between calls, so the existence flags describe
 * the disk at the moment of the probe.
 */
#include "ide/reports/missing_module_lookup.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "config/folders/workspace_folder_state.hpp"
#include "parser/support/path_security.hpp"

#include <algorithm>
#include <system_error>

namespace vandrel::ide::reports {

namespace fs = std::filesystem;

namespace {

bool word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool is_dot(std::string_view path) {
  // An empty path has no parts and would otherwise pass the loop as a dot. `.`, `./` and `./.` are
  // accepted, while `a/..` is not, since nothing is normalized.
  if (path.empty()) return false;
  for (const auto& part : fs::path(std::string(path)))
    if (!part.empty() && part != ".") return false;
  return true;
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  // The error_code overload makes a failed status query count as "no file" instead of throwing.
  return fs::is_regular_file(p, ec);
}

std::string text_of(const fs::path& p) { return base::lossy_utf8(p.native()); }

bool relative_kind(perl::IncRootKind kind) {
  return kind == perl::IncRootKind::LexicalRelative || kind == perl::IncRootKind::WorkspaceRelative;
}

} // namespace

// Walks the bytes, with `word_started` telling whether the current word has a byte yet. `Foo::`
// and `Foo::::Bar` fail on an empty word, `Foo:Bar` on the lone colon. A later word may start with
// a digit, as in `Foo::2D`. UTF-8 is checked up front because word_byte accepts each byte from
// 0x80 up.
bool is_lookup_module_name(std::string_view name) {
  if (name.empty() || !base::is_valid_utf8(name)) return false;
  if (name.front() >= '0' && name.front() <= '9') return false;
  bool word_started = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 2, "::") == 0) {
      if (!word_started) return false;
      word_started = false;
      // Together with the loop's own increment this steps over both colons.
      ++i;
      continue;
    }
    if (!word_byte(static_cast<unsigned char>(name[i]))) return false;
    word_started = true;
  }
  return word_started;
}

std::string expected_relative_path(std::string_view module) {
  return base::replace_all(module, "::", "/") + ".pm";
}

std::vector<LookupRoot> lookup_roots(const config::EffectiveIncContext& context, std::string_view relative_path,
                                     std::span<const fs::path> workspace_roots) {
  std::vector<perl::IncRoot> roots = context.entries;
  std::stable_sort(roots.begin(), roots.end(),
                   [](const perl::IncRoot& a, const perl::IncRoot& b) { return a.order < b.order; });
  const fs::path rel{std::string(relative_path)};
  const auto candidate = [&](const fs::path& path, bool probe) {
    const bool exists = probe && regular_file(path);
    // The inside flag is measured against the context's own workspace root, whichever workspace
    // root the candidate was built from. An unprobed candidate reports `exists` as false even if a
    // file is there.
    return LookupCandidate{text_of(path), exists, config::path_starts_with(path, context.workspace_root)};
  };
  std::vector<LookupRoot> out;
  for (const perl::IncRoot& root : roots) {
    LookupRoot r{root.path, std::string(config::inc_origin_label(root.origin)),
                 std::string(config::inc_root_kind_name(root.kind)), root.order, {}};
    // A relative kind written with a leading `/` is handled as an absolute root, giving one
    // candidate instead of one for each workspace root.
    if (relative_kind(root.kind) && (root.path.empty() || root.path.front() != '/')) {
      // For a dot root the join is skipped, so the listed path reads `/w/Foo/Bar.pm` and not
      // `/w/./Foo/Bar.pm`.
      const fs::path below = is_dot(root.path) ? rel : fs::path(root.path) / rel;
      for (const fs::path& ws : workspace_roots) {
        // Probed only when it stays inside the workspace root, as the lookup does.
        const bool confined = parser::validate_workspace_path(below, ws).has_value();
        r.candidates.push_back(candidate(ws / below, confined));
      }
    } else {
      r.candidates.push_back(candidate(fs::path(root.path) / rel, true));
    }
    // A relative root is still listed, with no candidates, when there are no workspace roots.
    out.push_back(std::move(r));
  }
  return out;
}

bool dot_or_workspace_root_caveat(const config::EffectiveIncContext& context) {
  for (const perl::IncRoot& root : context.entries) {
    if (is_dot(root.path)) return true;
    const fs::path absolute =
        !root.path.empty() && root.path.front() == '/' ? fs::path(root.path) : context.workspace_root / root.path;
    if (config::same_path(absolute, context.workspace_root)) return true;
  }
  return false;
}

} // namespace vandrel::ide::reports
