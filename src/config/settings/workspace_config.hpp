// `WorkspaceConfig`: where Perl modules are looked for (configured include
// paths, PERL5LIB and its precedence, the interpreter's own @INC, the lookup
// budget, the interpreter) and the probe of the interpreter's start-up @INC,
// cached in the record it ran on. The editor's `perl.workspace` settings
// reach it through a `SettingsSection` (settings_section.hpp).
// A plain record: the caller holds the lock of the configuration it changes
// or probes; copies carry the probe cache as it was.
#pragma once

#include "config/perl_env/environment.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::config {

enum class Perl5libPrecedence : std::uint8_t { Prepend, Append };

std::string_view perl5lib_precedence_name(Perl5libPrecedence p);
// Exactly "prepend" or "append": no trimming, letter case counts.
std::optional<Perl5libPrecedence> parse_perl5lib_precedence(std::string_view text);

struct WorkspaceConfig {
  std::vector<std::string> include_paths{"lib", ".", "local/lib/perl5"};
  std::vector<std::string> perl_args;
  std::optional<std::vector<std::string>> system_inc_cache; // absent: not probed yet
  std::optional<std::string> perl_path;
  std::uint64_t resolution_timeout_ms = 50;
  // On by default: modules installed for the interpreter resolve like the
  // workspace's own (read, never run).
  bool use_system_inc = true;
  bool use_perl5lib = true;
  Perl5libPrecedence perl5lib_precedence = Perl5libPrecedence::Prepend;

  // Switching either to the other value drops the probe cache, which was
  // taken under the old one; setting the same value keeps it.
  void set_use_system_inc(bool value);
  void set_use_perl5lib(bool value);

  // The configured include paths combined with the PERL5LIB entries by
  // `use_perl5lib` and the precedence, normalised, first occurrences kept.
  // The interpreter's @INC is not part of it.
  std::vector<std::string> effective_include_paths(std::span<const std::string> perl5lib) const;

  // PERL5LIB split at every ":", each piece normalised, empty and repeated
  // pieces dropped.
  static std::vector<std::string> parse_perl5lib(std::string_view value);

  // The interpreter's start-up @INC: empty when `use_system_inc` is off;
  // otherwise probed once (a 1 s budget) and cached here, an empty list after
  // a failure. Blocks the calling thread while the probe runs.
  const std::vector<std::string>& get_system_inc(const Environment& env);

  friend bool operator==(const WorkspaceConfig&, const WorkspaceConfig&) = default;
};

// Trimmed; components rebuilt without `.` and empty ones (a leading `/`
// kept, `..` kept as written); only dots gives "."; blank gives none.
std::optional<std::string> normalize_include_path(std::string_view text);

// `first` then `second`, normalised, blanks and repeats dropped.
std::vector<std::string> dedupe_preserve_order(std::span<const std::string> first,
                                               std::span<const std::string> second);

// Lines of the @INC probe's output that are directories, in order: blank
// lines, ".", references and repeats (compared by path components) dropped.
std::vector<std::string> parse_system_inc_output(std::string_view output);

} // namespace vandrel::config
