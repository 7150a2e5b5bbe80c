// Include-path resolution of module names: held documents first, then the
// relative roots below each workspace root, then the absolute roots, under a
// time budget tested between candidates.
#include "perl/modules/include_path_resolution.hpp"

#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/utf8.hpp"
#include "parser/support/path_security.hpp"
#include "perl/modules/module_path.hpp"
#include "perl/modules/module_text.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

namespace vandrel::perl {
namespace fs = std::filesystem;

namespace {

std::string with_forward_slashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// `.` as a path: `.`, `./`, `./.` and the like.
bool is_current_dir(std::string_view p) {
  if (p.empty() || p.front() != '.') return false;
  for (char c : p) {
    if (c != '.' && c != '/') return false;
  }
  // Two dots in a row mean a parent directory, so `./..` is refused although it holds only dots
  // and slashes.
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == '.' && p[i + 1] == '.') return false;
  }
  return true;
}

// The directory a workspace-root text names: a plain path as it stands, a
// local `file` URI as its path; a remote host is kept verbatim so it matches
// nothing.
fs::path workspace_root_dir(std::string_view text) {
  const std::string_view t = base::trim(text, base::unicode_white_space);
  // The scheme is compared without regard to case, so `FILE:` is also read as a URI; any other
  // text is a plain path.
  if (t.size() < 5 || !base::ascii_iequals(t.substr(0, 5), "file:")) return fs::path(std::string(t));
  const auto url = base::parse_file_url(t);
  if (url && !url->host.empty() && !base::is_local_file_host(url->host)) return fs::path(std::string(t));
  if (auto p = base::uri_to_fs_path(t)) return *p;
  if (url) {
    // The direct conversion failed, so it is tried again with the host left out; if that fails
    // too, the URL's path text is used as it stands.
    if (!url->path.empty() && url->path.front() == '/' && (url->host.empty() || url->host == "localhost")) {
      if (auto p = base::file_url_to_fs_path(base::FileUrl{{}, url->path})) return *p;
    }
    if (!url->path.empty() && (url->host.empty() || base::is_local_file_host(url->host))) return fs::path(url->path);
  }
  // Text that starts with `file:` but gave no usable URL loses the scheme and one `//`, and the
  // remainder serves as the path.
  std::string_view rest = t.substr(5);
  if (rest.starts_with("//")) rest.remove_prefix(2);
  return fs::path(std::string(rest));
}

// The `error_code` overload turns a missing or unreadable path into false instead of an exception.
// Directories are refused even when their name matches.
bool is_module_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Time runs from construction, so the object has to be made before the work it measures.
class Budget {
public:
  Budget(std::chrono::nanoseconds limit, MonotonicClock now) : limit_(limit), now_(now), start_(now()) {}
  bool exceeded() const {
    auto elapsed = now_() - start_;
    // The clock can be replaced and may step backwards; negative time counts as none. The test
    // below is strict, so a budget of zero is exceeded only once the clock has moved.
    if (elapsed < std::chrono::steady_clock::duration::zero()) elapsed = std::chrono::steady_clock::duration::zero();
    return elapsed > limit_;
  }

private:
  std::chrono::nanoseconds limit_;
  MonotonicClock now_;
  std::chrono::steady_clock::time_point start_;
};

bool is_relative_kind(IncRootKind k) { return k == IncRootKind::LexicalRelative || k == IncRootKind::WorkspaceRelative; }

} // namespace

std::chrono::nanoseconds resolution_budget_from_millis(std::uint64_t millis) {
  // The largest count of milliseconds that still fits in nanoseconds; with a 64-bit `rep` that is
  // 9223372036854. Anything above it would overflow in the conversion at the end.
  constexpr auto kMaxMillis =
      static_cast<std::uint64_t>(std::numeric_limits<std::chrono::nanoseconds::rep>::max() / 1'000'000);
  if (millis > kMaxMillis) return std::chrono::nanoseconds::max();
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(millis));
}

ModuleUriResolution resolve_module_uri_with_effective_inc(std::string_view module_name,
                                                          std::span<const std::string> candidate_uris,
                                                          std::span<const std::string> workspace_roots,
                                                          std::span<const IncRoot> inc_roots,
                                                          std::chrono::nanoseconds budget, MonotonicClock now) {
  // Started before the held documents are scanned, so that scan uses up budget even though it is
  // not interrupted.
  const Budget clock(budget, now);
  const std::string rel = module_name_to_path(module_name);

  // Documents the server already holds answer by text alone.
  const std::string rel_slashed = with_forward_slashes(rel);
  for (const auto& uri : candidate_uris) {
    const std::string u = with_forward_slashes(uri);
    // The match must begin at a path boundary: `Foo/Bar.pm` fits `/lib/Foo/Bar.pm` but not
    // `/lib/XFoo/Bar.pm`. Equal sizes are tested first because the index before the match would
    // otherwise wrap below zero.
    if (u.ends_with(rel_slashed) && (u.size() == rel_slashed.size() || u[u.size() - rel_slashed.size() - 1] == '/')) {
      return ModuleUriResolution::found(uri);
    }
  }

  std::vector<IncRoot> sorted(inc_roots.begin(), inc_roots.end());
  // A stable sort keeps roots of equal `order` in the sequence the caller gave them.
  std::stable_sort(sorted.begin(), sorted.end(), [](const IncRoot& a, const IncRoot& b) { return a.order < b.order; });

  const fs::path rel_path(rel);
  for (const auto& root_text : workspace_roots) {
    // Tested here as well as in the inner loop, so a long list of workspace roots stops in time
    // even with no relative include roots.
    if (clock.exceeded()) return ModuleUriResolution::timed_out();
    const fs::path dir = workspace_root_dir(root_text);
    for (const auto& inc : sorted) {
      if (!is_relative_kind(inc.kind)) continue;
      if (clock.exceeded()) return ModuleUriResolution::timed_out();
      std::optional<fs::path> candidate;
      if (!inc.path.empty() && inc.path.front() == '/') {
        candidate = fs::path(inc.path) / rel_path;
      } else {
        // Confined to the workspace root; the check is given the part below
        // the root so a relative root text is not joined twice.
        const fs::path below = is_current_dir(inc.path) ? rel_path : fs::path(inc.path) / rel_path;
        // When validation refuses the path, `candidate` stays empty and the search goes on with
        // the next root. Otherwise the path it returned is the one tested and reported.
        auto validated = parser::validate_workspace_path(below, dir);
        if (validated) candidate = std::move(*validated);
      }
      if (!candidate || !is_module_file(*candidate)) continue;
      // A file whose path cannot be turned into a URL does not end the search; later roots still
      // get their turn.
      if (auto url = base::absolute_path_to_file_url(*candidate)) return ModuleUriResolution::found(std::move(*url));
    }
  }

  // Runs after every workspace root has been tried, so `order` ranks roots only within their own
  // group: an absolute root of order 0 still comes after a relative one of order 5.
  for (const auto& inc : sorted) {
    if (is_relative_kind(inc.kind)) continue;
    if (clock.exceeded()) return ModuleUriResolution::timed_out();
    const fs::path candidate = fs::path(inc.path) / rel_path;
    if (!is_module_file(candidate)) continue;
    if (auto url = base::absolute_path_to_file_url(candidate)) return ModuleUriResolution::found(std::move(*url));
  }
  return ModuleUriResolution::not_found();
}

// An overlong name gives an empty path, which callers must tell apart from the `lib` default.
// There is no time budget here, and entries are tried in the order given.
fs::path resolve_module_path(const fs::path& root, std::string_view module_name,
                             std::span<const std::string> include_paths) {
  if (module_name_too_long(module_name)) return {};
  const fs::path rel(module_name_to_path(module_name));
  for (const auto& e : include_paths) {
    fs::path candidate;
    if (!e.empty() && e.front() == '/') {
      candidate = fs::path(e) / rel;
    } else {
      const fs::path below = e == "." ? rel : fs::path(e) / rel;
      // The validated path serves only as a test; the result is joined from `root` as given, so
      // `/w` with `lib` yields a path starting `/w/lib`.
      if (!parser::validate_workspace_path(below, root)) continue;
      candidate = e == "." ? root / rel : root / e / rel;
    }
    std::error_code ec;
    // An error while looking counts as not existing, and the next entry is tried.
    if (fs::exists(candidate, ec)) return candidate;
  }
  return root / "lib" / rel;
}

std::string normalized_inc_key(const fs::path& path) {
  const std::string& raw = path.native();
  std::string key;
  key.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    const auto d = base::decode_utf8(raw, i);
    // A single byte decoded as U+FFFD is invalid input and becomes the three-byte replacement
    // character. A genuine U+FFFD in the path is three bytes long and is copied like other text.
    if (d.cp == 0xFFFD && d.len == 1) {
      key += "\xEF\xBF\xBD";
    } else {
      key.append(raw, i, d.len);
    }
    i += d.len;
  }
  // Replacing bytes is sound here because `key` is valid UTF-8 by now, where a backslash byte
  // never occurs inside a longer character.
  std::replace(key.begin(), key.end(), '\\', '/');
  // Returned early because the loop below would strip the root directory down to an empty key.
  if (key == "/") return key;
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

} // namespace vandrel::perl
