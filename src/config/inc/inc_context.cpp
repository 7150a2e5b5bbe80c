// Assembling a document's search path: use lib first, then the configured
// and PERL5LIB directories minus those a no lib cancelled, then the
// interpreter's own; one entry per normalised directory.
#include "config/inc/inc_context.hpp"

#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "config/reporting/log.hpp"
#include "perl/modules/use_lib.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace vandrel::config {
namespace fs = std::filesystem;

std::string_view inc_origin_label(std::string_view origin) {
  if (origin == kOriginUseLib) return "use lib";
  if (origin == kOriginWorkspace) return "workspace includePaths";
  if (origin == kOriginPerl5lib) return "PERL5LIB";
  if (origin == kOriginInterpreter) return "interpreter startup @INC";
  return "unknown @INC source";
}

std::string_view inc_root_kind_name(perl::IncRootKind kind) {
  switch (kind) {
  case perl::IncRootKind::LexicalRelative: return "file_local_lexical";
  case perl::IncRootKind::WorkspaceRelative: return "workspace_relative";
  case perl::IncRootKind::Absolute: return "external_absolute";
  case perl::IncRootKind::Perl5Lib: return "perl5lib_env";
  case perl::IncRootKind::InterpreterStartup: return "interpreter_startup";
  }
  return "runtime_derived";
}

std::vector<std::pair<std::string, std::string>> EffectiveIncContext::search_display_paths() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.emplace_back(base::lossy_utf8(e.path), std::string(inc_origin_label(e.origin)));
  return out;
}

bool EffectiveIncContext::symbol_uri_reachable(std::string_view uri) const {
  auto path = uri_or_path_to_fs_path(uri);
  if (!path) return true;
  if (path->is_relative()) path = workspace_root / *path;
  for (const auto& e : entries) {
    const fs::path dir = (!e.path.empty() && e.path.front() == '/') ? fs::path(e.path) : workspace_root / e.path;
    if (same_path(dir, workspace_root)) continue;
    if (path_starts_with(*path, dir)) return true;
  }
  return false;
}

namespace {

// False only when no statement of `source` can be a `use lib` or `no lib`:
// each needs `lib` after `use` or `no` and blanks. A byte past ASCII may be
// part of a Unicode blank, so it is stepped over as one. Most modules name
// neither, and the statement scan reads the whole text on every request.
// Where `lib` next occurs at or after `from`: the search skips to each `b`,
// rarer in Perl than the `l` a plain search stops at (every `l` of a large
// module costs a call on each request).
std::size_t find_lib(std::string_view source, std::size_t from) {
  std::size_t at = from + 2;
  while (at < source.size()) {
    const void* hit = std::memchr(source.data() + at, 'b', source.size() - at);
    if (!hit) break;
    const std::size_t b = static_cast<std::size_t>(static_cast<const char*>(hit) - source.data());
    if (source[b - 2] == 'l' && source[b - 1] == 'i') return b - 2;
    at = b + 1;
  }
  return std::string_view::npos;
}

bool may_name_lib(std::string_view source) {
  for (std::size_t at = find_lib(source, 0); at != std::string_view::npos; at = find_lib(source, at + 3)) {
    std::size_t k = at;
    while (k > 0) {
      const auto c = static_cast<unsigned char>(source[k - 1]);
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c < 0x80) break;
      --k;
    }
    if (k == at) continue; // `lib` must follow a blank
    const std::string_view before = source.substr(0, k);
    if (before.ends_with("use") || before.ends_with("no")) return true;
  }
  return false;
}

} // namespace

std::optional<fs::path> file_dir(const std::optional<std::string>& doc_uri) {
  if (!doc_uri) return std::nullopt;
  auto path = uri_or_path_to_fs_path(*doc_uri);
  if (!path) return std::nullopt;
  // The last component must be a name (or `.`/`..`): a root or an empty
  // path has no parent.
  const std::string& s = path->native();
  std::string_view trimmed = s;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (trimmed.empty() || trimmed == "/") return std::nullopt;
  const auto slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return fs::path();
  return fs::path(std::string(trimmed.substr(0, slash == 0 ? 1 : slash)));
}

std::optional<IncSettingsChoice> choose_inc_settings(std::span<const WorkspaceFolderState> folders,
                                                     const WorkspaceConfig& server_wide,
                                                     const std::optional<std::string>& server_root_path,
                                                     std::optional<std::string_view> doc_uri) {
  const auto server_root = [&]() -> std::optional<fs::path> {
    if (server_root_path) return fs::path(*server_root_path);
    return std::nullopt;
  };
  if (doc_uri) {
    if (auto i = best_folder_index(folders, *doc_uri)) {
      const auto& folder = folders[*i];
      auto root = folder_root_path(folder);
      if (!root) root = server_root();
      if (!root) return std::nullopt;
      return IncSettingsChoice{std::move(*root), folder.uri, folder.workspace_config};
    }
  }
  std::optional<fs::path> root;
  if (!folders.empty()) root = folder_root_path(folders.front());
  if (!root) root = server_root();
  if (!root) return std::nullopt;
  return IncSettingsChoice{std::move(*root), std::nullopt, server_wide};
}

EffectiveIncContext assemble_effective_inc_context(const IncSettingsChoice& choice,
                                                   std::optional<std::string_view> perl5lib_value,
                                                   const IncContextRequest& request,
                                                   std::span<const std::string> system_inc) {
  const WorkspaceConfig& settings = choice.settings;
  std::vector<std::string> perl5lib;
  if (perl5lib_value && base::is_valid_utf8(*perl5lib_value)) perl5lib = WorkspaceConfig::parse_perl5lib(*perl5lib_value);
  std::vector<std::string> configured = settings.effective_include_paths(perl5lib);

  std::vector<std::string> lexical;
  if (request.source) {
    const auto dir = file_dir(request.doc_uri);
    if (request.doc_uri && !dir) {
      log_event(LogLevel::Trace, "vandrel::runtime::lifecycle::inc_context::assembly",
                "Effective @INC context failed to resolve doc_uri: Some(\"" + *request.doc_uri + "\")");
    }
    if (may_name_lib(*request.source)) {
      const std::size_t at = request.offset.value_or(request.source->size());
      lexical = perl::resolve_use_lib_paths_from_source_at_offset(*request.source, at, choice.root, dir);
      if (request.offset) {
        const auto cancelled = perl::no_lib_cancelled_paths_at_offset(*request.source, *request.offset, choice.root, dir);
        std::erase_if(configured, [&](const std::string& p) {
          return std::find(cancelled.begin(), cancelled.end(), p) != cancelled.end();
        });
      }
    }
  }

  EffectiveIncContext ctx;
  ctx.workspace_root = choice.root;
  ctx.folder_uri = choice.folder_uri;
  ctx.doc_uri = request.doc_uri;
  ctx.resolution_timeout_ms = settings.resolution_timeout_ms;
  ctx.use_system_inc = settings.use_system_inc;
  ctx.use_perl5lib = settings.use_perl5lib;

  std::unordered_set<std::string> keys;
  const auto add = [&](const std::string& path, std::string_view origin, perl::IncRootKind kind) {
    if (!keys.insert(perl::normalized_inc_key(fs::path(path))).second) return;
    ctx.entries.push_back(perl::IncRoot{path, std::string(origin), ctx.entries.size(), kind});
  };
  const auto is_absolute = [](const std::string& p) { return !p.empty() && p.front() == '/'; };
  // A checkout's source is untrusted: an absolute `use lib` is searched only
  // where the user already lets the server read (the workspace, the
  // document's own directory, the configured and interpreter directories).
  std::optional<base::PathRoots> readable;
  const auto may_follow = [&](const std::string& p) {
    if (!readable) {
      readable.emplace();
      readable->add(choice.root);
      if (const auto dir = file_dir(request.doc_uri); dir && !dir->empty()) readable->add(*dir);
      for (const auto& c : configured) {
        if (is_absolute(c)) readable->add(c);
      }
      if (settings.use_system_inc) {
        for (const auto& s : system_inc) readable->add(s);
      }
    }
    std::error_code ec;
    return !fs::exists(p, ec) || readable->contains(p);
  };
  for (const auto& p : lexical) {
    if (is_absolute(p) && !may_follow(p)) {
      log_event(LogLevel::Debug, "vandrel::runtime::lifecycle::inc_context::assembly",
                "use lib directory is not searched: it lies outside the workspace", {{"path", p}});
      continue;
    }
    add(p, kOriginUseLib, is_absolute(p) ? perl::IncRootKind::Absolute : perl::IncRootKind::LexicalRelative);
  }
  for (const auto& p : configured) {
    const bool from_env =
        settings.use_perl5lib && std::find(perl5lib.begin(), perl5lib.end(), p) != perl5lib.end();
    if (from_env) add(p, kOriginPerl5lib, perl::IncRootKind::Perl5Lib);
    else add(p, kOriginWorkspace, is_absolute(p) ? perl::IncRootKind::Absolute : perl::IncRootKind::WorkspaceRelative);
  }
  if (settings.use_system_inc) {
    for (const auto& p : system_inc) add(p, kOriginInterpreter, perl::IncRootKind::InterpreterStartup);
  }
  return ctx;
}

} // namespace vandrel::config
