// Workspace file discovery: the git listing with its allowlist rules and
// the directory walk that prunes skipped directories.
#include "workspace/discovery/discovery.hpp"

#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "parser/support/source_file.hpp"
#include "workspace/discovery/perl_script.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <unordered_set>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vandrel::workspace {
namespace fs = std::filesystem;
namespace {

// Components of a relative path, without empty and "." components.
std::vector<std::string> components_of(std::string_view rel) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= rel.size()) {
    const std::size_t j = std::min(rel.find('/', i), rel.size());
    std::string_view c = rel.substr(i, j - i);
    if (!c.empty() && c != ".") out.emplace_back(c);
    i = j + 1;
  }
  return out;
}

std::vector<std::string> components_of(const fs::path& rel) { return components_of(std::string_view(rel.native())); }

bool is_prefix(const std::vector<std::string>& prefix, const std::vector<std::string>& of) {
  return prefix.size() <= of.size() && std::equal(prefix.begin(), prefix.end(), of.begin());
}

bool skipped_component(const std::string& c) { return base::is_valid_utf8(c) && is_skipped_dir_name(c); }

// git from an absolute directory of PATH: an empty or relative entry would
// resolve against the workspace, where git runs, and let the checkout
// choose the program.
std::optional<std::string> git_program() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = std::string(dir) + "/git";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// `git ls-files -z --cached --others --exclude-standard` in `root`; none
// when git cannot be started or does not succeed. The checkout's own
// configuration may name a program for git to run: core.fsmonitor is the
// one that ls-files obeys (it starts the hook to ask what changed), so it
// is switched off from the command line, which outranks every config file
// and the files they include.
std::optional<std::string> git_ls_files(const fs::path& root) {
  const auto git = git_program();
  if (!git) return std::nullopt;
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
  std::array<char*, 9> argv = {const_cast<char*>("git"), const_cast<char*>("-c"),
                               const_cast<char*>("core.fsmonitor=false"), const_cast<char*>("ls-files"),
                               const_cast<char*>("-z"), const_cast<char*>("--cached"),
                               const_cast<char*>("--others"), const_cast<char*>("--exclude-standard"),
                               nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, git->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// The allowlist entry that re-admits `parts`, or none: the deepest entry of
// which the piece is a descendant, the later one among equals.
const std::vector<std::string>* admitting_entry(const std::vector<std::vector<std::string>>& allow,
                                                const std::vector<std::string>& parts) {
  const std::vector<std::string>* best = nullptr;
  for (const auto& entry : allow) {
    if (!is_prefix(entry, parts)) continue;
    if (!best || entry.size() >= best->size()) best = &entry;
  }
  return best;
}

void git_listing(const fs::path& root, std::string_view out, const DiscoveryIncludeAllowlist& allowlist,
                 DiscoveryResult& result) {
  std::vector<std::vector<std::string>> allow;
  for (const auto& p : allowlist.paths) allow.push_back(components_of(p));
  std::error_code ec;
  const bool root_is_dir = fs::is_directory(root, ec);
  // A listed path is read only when every component stays in the checkout:
  // a directory of the index replaced by a link would lead anywhere.
  const base::PathRoots inside(std::vector<fs::path>{root});
  // Listed paths already taken, by their components joined with '/': a
  // lookup per path, where a scan of the list made the listing quadratic.
  std::unordered_set<std::string> seen;
  std::size_t i = 0;
  while (i < out.size()) {
    const std::size_t j = std::min(out.find('\0', i), out.size());
    const std::string_view piece = out.substr(i, j - i);
    i = j + 1;
    if (piece.empty()) continue;
    const auto reject = [&] { ++result.excluded; };
    if (piece.front() == '/') { reject(); continue; }
    const auto parts = components_of(piece);
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) { reject(); continue; }
    const auto skipped = std::find_if(parts.begin(), parts.end(), skipped_component);
    if (skipped != parts.end()) {
      const auto* entry = admitting_entry(allow, parts);
      if (!entry) { reject(); continue; }
      if (std::any_of(parts.begin() + static_cast<std::ptrdiff_t>(entry->size()), parts.end(), skipped_component)) {
        reject();
        continue;
      }
    }
    const fs::path full = root / fs::path(std::string(piece));
    // A script without a Perl extension is read only once it is known to
    // be a regular file inside the checkout.
    const bool by_name = is_perl_discovery_path(full);
    if (!by_name && !(root_is_dir && is_script_candidate_path(full))) { reject(); continue; }
    if (root_is_dir) {
      const auto st = fs::symlink_status(full, ec);
      if (ec || st.type() != fs::file_type::regular) { reject(); continue; }
      if (!inside.contains(full)) {
        spdlog::info("workspace discovery skips {}: it leads outside the workspace", full.string());
        reject();
        continue;
      }
      if (!by_name && !is_perl_script_file(full)) { reject(); continue; }
    }
    std::string key;
    for (const auto& part : parts) key.append(part).push_back('/');
    if (!seen.insert(std::move(key)).second) { reject(); continue; }
    result.files.push_back(full);
  }
}

// A file the walk found: Perl by its extension, or by its first line when
// its name leaves the language open.
bool is_perl_source_file(const fs::path& path) {
  return is_perl_discovery_path(path) || (is_script_candidate_path(path) && is_perl_script_file(path));
}

void walk(const fs::path& root, const DiscoveryIncludeAllowlist& allowlist, DiscoveryResult& result) {
  std::vector<std::vector<std::string>> allow;
  for (const auto& p : allowlist.paths) allow.push_back(components_of(p));
  std::error_code ec;
  const auto root_status = fs::status(root, ec); // a root that is a link is followed
  if (ec) return;
  if (fs::is_regular_file(root_status)) {
    if (is_perl_source_file(root)) result.files.push_back(root);
    else ++result.excluded;
    return;
  }
  if (!fs::is_directory(root_status)) return;
  // The root itself is always entered, skipped name or not.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      ec.clear();
      continue;
    }
    const auto& entry = *it;
    const auto type = entry.symlink_status(ec).type();
    if (ec) {
      ec.clear();
      continue;
    }
    if (type == fs::file_type::directory) {
      const std::string name = base::lossy_utf8(entry.path().filename().native());
      if (!is_skipped_dir_name(name)) continue;
      const auto rel = components_of(entry.path().lexically_relative(root));
      const bool admitted = std::any_of(allow.begin(), allow.end(),
                                        [&](const auto& a) { return is_prefix(rel, a); });
      if (!admitted) {
        it.disable_recursion_pending();
        ++result.excluded;
      }
    } else if (type == fs::file_type::regular) {
      if (is_perl_source_file(entry.path())) result.files.push_back(entry.path());
      else ++result.excluded;
    }
  }
}

void finish(DiscoveryResult& result, std::chrono::steady_clock::time_point start) {
  std::sort(result.files.begin(), result.files.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  result.duration = std::chrono::steady_clock::now() - start;
  spdlog::debug("workspace discovery complete files={} method={} duration_ms={} excluded={}",
                result.files.size(), to_string(result.method),
                std::chrono::duration<double, std::milli>(result.duration).count(), result.excluded);
}

} // namespace

std::string_view to_string(DiscoveryMethod method) { return method == DiscoveryMethod::Git ? "Git" : "Walk"; }

bool is_skipped_dir_name(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kSkipped = {
      ".git", ".hg", ".svn", ".cache", "blib", "local", "target", "vendor", "node_modules"};
  return std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end();
}

bool is_perl_discovery_path(const fs::path& path) {
  const std::string& s = path.native();
  const std::size_t slash = s.rfind('/');
  const std::string_view name = std::string_view(s).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (!base::is_valid_utf8(ext)) return false;
  if (parser::is_perl_source_extension(ext)) return true;
  std::string lower(ext);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // `.xs` and `.i` are C and SWIG sources, not Perl.
  return lower == "tt2" || lower == "ep" || lower == "tt";
}

DiscoveryResult discover_perl_files_with_allowlist(const fs::path& root,
                                                   const DiscoveryIncludeAllowlist& allowlist) {
  const auto start = std::chrono::steady_clock::now();
  DiscoveryResult result;
  if (auto listing = git_ls_files(root)) {
    result.method = DiscoveryMethod::Git;
    git_listing(root, *listing, allowlist, result);
  } else {
    result.method = DiscoveryMethod::Walk;
    walk(root, allowlist, result);
  }
  finish(result, start);
  return result;
}

DiscoveryResult walk_discovery_with_allowlist(const fs::path& root, const DiscoveryIncludeAllowlist& allowlist) {
  const auto start = std::chrono::steady_clock::now();
  DiscoveryResult result;
  walk(root, allowlist, result);
  finish(result, start);
  return result;
}

} // namespace vandrel::workspace
