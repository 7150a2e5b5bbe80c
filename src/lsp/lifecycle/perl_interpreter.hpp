// Looking for a Perl interpreter at `initialize` and the texts that tell the
// user about a fallback or a missing one. The search is given its inputs
// (configured path, environment, version-manager detectors), so it is pure
// apart from file-system probes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vandrel::lsp::lifecycle {

struct PerlConfigured { std::string path; };
struct PerlOnPath { std::string path; };
struct PerlFallback { std::string path; std::string label; };
struct PerlNotFound { std::vector<std::string> searched; };
using PerlInterpreterResult = std::variant<PerlConfigured, PerlOnPath, PerlFallback, PerlNotFound>;

struct PerlSearchInputs {
  std::optional<std::string> configured_path; // untrimmed, as configured
  std::optional<std::string> path_env;        // $PATH
  std::function<std::optional<std::string>()> detect_perlbrew;
  std::function<std::optional<std::string>()> detect_plenv;
  // Fallback locations with their labels, in order.
  std::vector<std::pair<std::string, std::string>> fallbacks = {{"/usr/bin/perl", "system Perl"},
                                                                {"/usr/local/bin/perl", "local Perl"}};
};

PerlInterpreterResult find_perl_interpreter(const PerlSearchInputs& inputs);

// The window/logMessage text for a fallback interpreter.
std::string perl_fallback_message(const PerlFallback& fallback);
// The window/showMessage (error) text for no interpreter; the configured
// wording when a non-empty path was configured (before trimming).
std::string perl_not_found_message(const PerlNotFound& not_found, const std::optional<std::string>& configured_path);

} // namespace vandrel::lsp::lifecycle
