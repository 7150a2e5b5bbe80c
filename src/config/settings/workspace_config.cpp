// Include-path settings: path normalisation, PERL5LIB and the start-up @INC
// probe.
#include "config/settings/workspace_config.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "config/perl_env/perl_oracle_env.hpp"
#include "config/reporting/log.hpp"
#include "config/settings/normalizers.hpp"

#include <algorithm>
#include <array>

namespace vandrel::config {
namespace {

// Cleans include paths and finds the interpreter's module directories by running perl. Configured
// paths and PERL5LIB pieces go through normalize_include_path before they are compared, so two
// spellings of one directory merge, while probe output keeps its spelling and is compared by a
// separate key. The probe result lives in system_inc_cache, which the two setters drop on a
// change; a failed probe is cached too, so it is not repeated until the cache is reset.
constexpr std::string_view kProbeTarget = "vandrel::config::system_inc";
constexpr std::string_view kProbeProgram = "print join(\"\\n\", @INC)";

// Empty pieces are kept and the last piece is always added: "a::b" split at ':' gives "a", "",
// "b", and an empty text gives one empty piece. The pieces are views into the text, so they must
// not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// Component key of a path: a leading `/`, then the names without empty and
// `.` components, so `/a/b/` and `/a/b` compare equal.
std::string component_key(std::string_view path) {
  // The root slash is placed here and `first` holds back a second one: "/a//./b/" gives "/a/b",
  // while "a/b" keeps a different key.
  std::string key = (!path.empty() && path.front() == '/') ? "/" : "";
  bool first = true;
  for (auto part : split(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (!first) key += '/';
    key.append(part);
    first = false;
  }
  return key;
}

// Perl prints a reference held in @INC, such as a hook, as text like CODE(0x...), which names no
// directory.
bool is_reference_line(std::string_view line) {
  constexpr std::array<std::string_view, 7> kPrefixes{"CODE(", "HASH(", "ARRAY(", "SCALAR(", "REF(", "GLOB(", "IO::"};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return line.starts_with(p); });
}

void dedupe_into(std::span<const std::string> list, std::vector<std::string>& out) {
  for (const auto& item : list) {
    // `out` is shared by successive calls, so an entry of the second list that the first already
    // gave is dropped here.
    auto n = normalize_include_path(item);
    if (!n || std::find(out.begin(), out.end(), *n) != out.end()) continue;
    out.push_back(std::move(*n));
  }
}

} // namespace

std::string_view perl5lib_precedence_name(Perl5libPrecedence p) {
  return p == Perl5libPrecedence::Append ? "append" : "prepend";
}

std::optional<Perl5libPrecedence> parse_perl5lib_precedence(std::string_view text) {
  if (text == "prepend") return Perl5libPrecedence::Prepend;
  if (text == "append") return Perl5libPrecedence::Append;
  return std::nullopt;
}

std::optional<std::string> normalize_include_path(std::string_view text) {
  const std::string_view t = base::trim(text, base::unicode_white_space);
  if (t.empty()) return std::nullopt;
  std::string out = t.front() == '/' ? "/" : "";
  bool any = false;
  for (auto part : split(t, '/')) {
    if (part.empty() || part == ".") continue;
    if (any) out += '/';
    out.append(part);
    any = true;
  }
  // With no names left, a relative text such as "./" becomes ".", while "/" already holds its
  // slash and stays as it is.
  if (!any && out.empty()) out = ".";
  return out;
}

std::vector<std::string> dedupe_preserve_order(std::span<const std::string> first,
                                               std::span<const std::string> second) {
  std::vector<std::string> out;
  dedupe_into(first, out);
  dedupe_into(second, out);
  return out;
}

std::vector<std::string> WorkspaceConfig::parse_perl5lib(std::string_view value) {
  std::vector<std::string> out;
  for (auto piece : split(value, ':')) {
    auto n = normalize_include_path(piece);
    if (!n || std::find(out.begin(), out.end(), *n) != out.end()) continue;
    out.push_back(std::move(*n));
  }
  return out;
}

void WorkspaceConfig::set_use_system_inc(bool value) {
  if (value == use_system_inc) return;
  // The reset stays behind the equality test: re-applying unchanged settings would otherwise force
  // another blocking probe.
  system_inc_cache.reset();
  use_system_inc = value;
}

void WorkspaceConfig::set_use_perl5lib(bool value) {
  if (value == use_perl5lib) return;
  system_inc_cache.reset();
  use_perl5lib = value;
}

std::vector<std::string> WorkspaceConfig::effective_include_paths(std::span<const std::string> perl5lib) const {
  // The order decides which duplicate survives and where: PERL5LIB "x" with include paths "lib",
  // "x" gives "x", "lib" under Prepend and "lib", "x" under Append.
  if (use_perl5lib && !perl5lib.empty()) {
    if (perl5lib_precedence == Perl5libPrecedence::Prepend) return dedupe_preserve_order(perl5lib, include_paths);
    return dedupe_preserve_order(include_paths, perl5lib);
  }
  return dedupe_preserve_order(include_paths, {});
}

std::vector<std::string> parse_system_inc_output(std::string_view output) {
  const std::string text = base::lossy_utf8(output);
  std::vector<std::string> out;
  std::vector<std::string> keys;
  for (auto line : split(text, '\n')) {
    const std::string_view t = base::trim(line, base::unicode_white_space);
    if (t.empty() || t == "." || is_reference_line(t)) continue;
    std::string key = component_key(t);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    // The key serves only to spot repeats; the line is stored as perl printed it, trimmed, so
    // "/a/b/" followed by "/a/b" leaves "/a/b/".
    out.emplace_back(t);
  }
  return out;
}

const std::vector<std::string>& WorkspaceConfig::get_system_inc(const Environment& env) {
  static const std::vector<std::string> kEmpty;
  if (!use_system_inc) return kEmpty;
  if (system_inc_cache) return *system_inc_cache;

  auto oracle = PerlOracleEnv::for_startup_inc_probe(*this, env);
  // A present but empty cache means "probed, nothing found", which is why the failure paths
  // emplace a list instead of leaving the cache absent.
  if (!oracle) return system_inc_cache.emplace();
  ChildCommand command = oracle->into_command(env);
  // The assignment replaces any arguments the command already had; the configured ones come first,
  // and -e must be directly followed by its program.
  command.args = perl_args;
  command.args.emplace_back("-e");
  command.args.emplace_back(kProbeProgram);

  const ChildRunResult run = run_child(command, oracle->timeout);
  switch (run.status) {
  case ChildRunResult::Status::SpawnFailed:
    log_event(LogLevel::Warn, kProbeTarget, "startup @INC probe failed to spawn perl; caching empty result",
              {{"error", run.error}});
    return system_inc_cache.emplace();
  case ChildRunResult::Status::TimedOut:
    log_event(LogLevel::Warn, kProbeTarget,
              "startup @INC probe timed out; caching empty result. Set perl.workspace.useSystemInc=false to "
              "disable probing, or pin a faster perl interpreter.",
              {{"timeout_ms", std::to_string(oracle->timeout.count())}});
    return system_inc_cache.emplace();
  case ChildRunResult::Status::Signaled:
  case ChildRunResult::Status::Exited:
    if (!run.success()) {
      const std::string status = run.status == ChildRunResult::Status::Exited
                                     ? "exit status: " + std::to_string(run.exit_code)
                                     : "signal: " + std::to_string(run.signal);
      log_event(LogLevel::Warn, kProbeTarget, "startup @INC probe exited non-zero; caching empty result",
                {{"status", status}, {"stderr", std::string(base::trim(base::lossy_utf8(run.stderr_text), base::unicode_white_space))}});
      return system_inc_cache.emplace();
    }
    break;
  }
  // Only a successful run gets here. The returned reference points into this record, so it is good
  // only until the cache is reset or replaced.
  return system_inc_cache.emplace(parse_system_inc_output(run.stdout_text));
}

} // namespace vandrel::config
