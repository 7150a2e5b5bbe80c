// Workspace path confinement. A target that does not exist yet is checked
// through its longest existing prefix, so a new file under a symbolic link
// that points outside the workspace is refused like an existing one.
#include "parser/support/path_security.hpp"

#include "base/utf8.hpp"

#include <system_error>
#include <vector>

namespace vandrel::parser {
namespace fs = std::filesystem;
using Kind = WorkspacePathError::Kind;

namespace {

std::string display(const fs::path& p) { return base::lossy_utf8(p.native()); }

bool has_control_characters(const std::string& s) {
  if (!base::is_valid_utf8(s)) return false; // undecodable paths skip this check
  std::size_t i = 0;
  while (i < s.size()) {
    const auto d = base::decode_utf8(s, i);
    const char32_t c = d.cp;
    if ((c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F)) return true;
    i += d.len;
  }
  return false;
}

// Component-wise prefix test; the root itself counts as inside.
bool is_under(const fs::path& p, const fs::path& root) {
  auto pi = p.begin();
  for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
    if (ri->empty()) continue; // trailing separator of the root
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

WorkspacePathError error(Kind kind, std::string message) { return WorkspacePathError{kind, std::move(message)}; }

// First component of `p` (growing from its start) that is a symbolic link.
bool passes_through_symlink(const fs::path& p) {
  fs::path growing;
  for (const auto& part : p) {
    growing /= part;
    std::error_code ec;
    const auto st = fs::symlink_status(growing, ec);
    if (!ec && fs::is_symlink(st)) return true;
  }
  return false;
}

// Canonical form of the longest existing prefix of `p`, with the remaining
// components appended unchanged.
fs::path resolve_existing_prefix(const fs::path& p) {
  std::vector<fs::path> parts(p.begin(), p.end());
  for (std::size_t keep = parts.size(); keep > 0; --keep) {
    fs::path prefix;
    for (std::size_t i = 0; i < keep; ++i) prefix /= parts[i];
    std::error_code ec;
    auto canon = fs::canonical(prefix, ec);
    if (ec) continue;
    for (std::size_t i = keep; i < parts.size(); ++i) canon /= parts[i];
    return canon;
  }
  return p;
}

} // namespace

std::string WorkspacePathError::display() const {
  if (kind == Kind::InvalidCharacters) return "Path contains invalid characters";
  return message;
}

base::Result<fs::path, WorkspacePathError> validate_workspace_path(const fs::path& path,
                                                                   const fs::path& workspace_root) {
  if (has_control_characters(path.native())) return base::Err{error(Kind::InvalidCharacters, {})};

  std::error_code ec;
  const fs::path root = fs::canonical(workspace_root, ec);
  if (ec) {
    return base::Err{error(Kind::OutsideWorkspace, "Workspace root not accessible: " + display(workspace_root) +
                                                       " (" + ec.message() + ")")};
  }

  const bool absolute = !path.empty() && path.native().front() == '/';
  const fs::path joined = absolute ? path : workspace_root / path;

  fs::path result;
  std::error_code jec;
  const fs::path resolved = fs::canonical(joined, jec);
  if (!jec) {
    if (!is_under(resolved, root)) {
      if (passes_through_symlink(joined)) {
        return base::Err{error(Kind::SymlinkOutsideWorkspace, "Symlink resolves outside workspace: " +
                                                                  display(joined) + " -> " + display(resolved) +
                                                                  " (workspace: " + display(root) + ")")};
      }
      return base::Err{error(Kind::OutsideWorkspace, "Path resolves outside workspace: " + display(resolved) +
                                                         " (workspace: " + display(root) + ")")};
    }
    result = resolved;
  } else {
    std::vector<fs::path> stack(root.begin(), root.end());
    const std::size_t root_depth = stack.size();
    for (const auto& part : path) {
      if (part == ".") continue;
      if (part == "..") {
        if (stack.size() > root_depth) {
          stack.pop_back();
          continue;
        }
        return base::Err{error(Kind::TraversalAttempt, "Path attempts to escape workspace: " + display(path))};
      }
      if (part.has_root_directory() || part.has_root_name() || part.native() == "/") {
        return base::Err{error(Kind::TraversalAttempt, "Invalid component in relative path: " + display(path))};
      }
      if (part.empty()) continue; // trailing separator
      stack.push_back(part);
    }
    for (const auto& part : stack) result /= part;

    // The target does not exist, but a directory on its way may be a link
    // that leads out of the workspace.
    const fs::path through = resolve_existing_prefix(result);
    if (!is_under(through, root)) {
      return base::Err{error(Kind::SymlinkOutsideWorkspace, "Symlink resolves outside workspace: " +
                                                                display(joined) + " -> " + display(through) +
                                                                " (workspace: " + display(root) + ")")};
    }
  }

  if (!is_under(result, root)) {
    return base::Err{error(Kind::OutsideWorkspace,
                           "Path outside workspace: " + display(result) + " (workspace: " + display(root) + ")")};
  }
  return result;
}

} // namespace vandrel::parser
