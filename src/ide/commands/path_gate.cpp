// The file-argument gate of the commands.
#include "ide/commands/path_gate.hpp"

#include <system_error>

#include "base/file_read.hpp"
#include "base/uri.hpp"
#include "base/utf8.hpp"

namespace vandrel::ide::commands {

namespace fs = std::filesystem;

std::string display_path(const fs::path& path) { return base::lossy_utf8(path.native()); }

// The error_code overload reports a failed lookup as false instead of throwing.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::optional<fs::path> named_command_path(std::string_view argument) {
  if (argument.size() >= 7 && argument.starts_with("file://")) return base::uri_to_fs_path(argument);
  return fs::path(std::string(argument));
}

bool path_within(const fs::path& path, const fs::path& root) { return base::lies_under(path, root); }

// The checks build on each other: length first, then decoding, "..", links, and last the root.
// Callers such as critic_gate_refusal tell the refusals apart by their text.
base::Result<fs::path, std::string> resolve_command_path(const std::vector<fs::path>& roots, std::string_view argument) {
  using Fail = base::Err<std::string>;
  if (argument.size() > kMaxPathArgumentBytes) {
    return Fail("Argument too long (" + std::to_string(argument.size()) + " bytes, max " +
                std::to_string(kMaxPathArgumentBytes) + ")");
  }
  auto named = named_command_path(argument);
  if (!named) return Fail("Failed to parse file URI: " + std::string(argument));
  const fs::path& path = *named;
  // Looks at the decoded path, so dots escaped in a URI are seen. It must come before canonical(),
  // which resolves ".." away.
  if (display_path(path).find("..") != std::string::npos) {
    return Fail(std::string("Path traversal attempt detected: path contains '..' component"));
  }
  std::error_code ec;
  // Follows links, so a link inside a root is judged by where it leads. It needs an existing
  // target, so a missing file is normally refused here.
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return Fail("Failed to canonicalize path '" + display_path(path) + "': " + ec.message());

  std::vector<fs::path> candidates = roots;
  if (candidates.empty()) {
    fs::path cwd = fs::current_path(ec);
    if (ec) return Fail(std::string("No workspace roots configured and cannot determine working directory"));
    candidates.push_back(std::move(cwd));
  }
  for (const auto& root : candidates) {
    const fs::path canonical_root = fs::canonical(root, ec);
    // A root that cannot be resolved is passed over, so one stale root does not block the others.
    if (ec) continue;
    if (!path_within(canonical, canonical_root)) continue;
    // The first root that contains the file decides; later roots are not asked.
    const auto status = fs::status(canonical, ec);
    if (ec || !fs::exists(status)) return Fail("File not found: " + display_path(canonical));
    if (!fs::is_regular_file(status)) return Fail("Path is not a file: " + display_path(canonical));
    return canonical;
  }
  return Fail("Path traversal detected: " + display_path(canonical) + " is outside workspace boundaries");
}

} // namespace vandrel::ide::commands
