// The launch plan: what the executable runs (`LaunchAction`) and how the
// server is tuned (`LaunchConfig`), built once from the command line and the
// environment (command line over environment over defaults). Pure values.
#pragma once

#include "app/cli/environment.hpp"
#include "app/cli/tuning.hpp"
#include "app/features/feature_catalog.hpp"
#include "base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vandrel::app {

inline constexpr std::uint16_t kDefaultPort = 9257;

enum class TransportMode { Stdio, Socket };

// "stdio" or "socket".
std::string_view transport_name(TransportMode mode);

struct LaunchConfig {
  FeatureProfile feature_profile = FeatureProfile::Production;
  RuntimeMode runtime_mode = RuntimeMode::Normal;
  DiagnosticMode diagnostic_mode = DiagnosticMode::Normal;
  std::uint64_t diagnostic_debounce_ms = 250; // 0 publishes at once
  bool eager_workspace_indexing = true;
  bool file_watchers = true;
  TransportMode transport = TransportMode::Stdio;
  std::uint16_t port = kDefaultPort;
  bool log = false;

  // The tuning every server state gets: copies of the five tuning fields.
  RuntimeTuning runtime_tuning() const;
  // The --features-json document for this configuration's profile.
  std::string features_json() const;

  bool operator==(const LaunchConfig&) const = default;
};

namespace action {
struct Serve { bool operator==(const Serve&) const = default; };
struct Health { bool operator==(const Health&) const = default; };
struct Info { bool operator==(const Info&) const = default; };
struct Check { bool operator==(const Check&) const = default; };
struct CheckProject { std::string directory; bool operator==(const CheckProject&) const = default; };
struct Doctor { std::string directory; bool operator==(const Doctor&) const = default; };
struct Completion { std::string shell; bool operator==(const Completion&) const = default; };
struct Version { bool operator==(const Version&) const = default; };
struct FeaturesJson { bool operator==(const FeaturesJson&) const = default; };
struct PerltidyCompatReport { std::string profile; bool operator==(const PerltidyCompatReport&) const = default; };
struct PerlcriticCompatReport { std::string profile; bool operator==(const PerlcriticCompatReport&) const = default; };
struct KestroFacts {
  std::string schema;
  std::string root;
  std::optional<std::string> base;
  std::optional<std::string> head;
  std::string fact_classes;
  std::string out;
  bool operator==(const KestroFacts&) const = default;
};
struct Help { bool operator==(const Help&) const = default; };
} // namespace action

using LaunchAction =
    std::variant<action::Serve, action::Health, action::Info, action::Check, action::CheckProject, action::Doctor,
                 action::Completion, action::Version, action::FeaturesJson, action::PerltidyCompatReport,
                 action::PerlcriticCompatReport, action::KestroFacts, action::Help>;

struct LaunchPlan {
  std::vector<std::string> files;
  LaunchAction action;
  LaunchConfig config;
};

// A bad command line; `display` is the message the user sees.
struct LaunchParseError {
  enum class Kind {
    ParserMessage,
    MissingValue,
    InvalidFeatureProfile,
    InvalidPort,
    InvalidCompletionShell,
    InvalidRuntimeMode,
    InvalidDiagnosticMode,
  };
  Kind kind;
  std::string value;  // the parser's message, the option, or the value as typed
  std::string reason; // InvalidPort only

  std::string display() const;
  bool operator==(const LaunchParseError&) const = default;
};

// "ga"/"ga-lock"/"ga_lock", "auto"/"prod"/"production", "all"; trimmed,
// case-insensitive, "_" read as "-".
std::optional<FeatureProfile> parse_feature_profile(std::string_view text);

// The front end's whole decision: pre-checks, the option parser, the value
// checks, the environment and the action. `env` is read only when the plan
// needs a configuration (not for help and version).
base::Result<LaunchPlan, LaunchParseError> parse_args(const std::vector<std::string>& args, const EnvLookup& env);

// Assembles the configuration: options, then (without --runtime-mode) the
// environment, then the runtime mode's defaults.
LaunchConfig assemble_launch_config(const struct LspArgs& args, FeatureProfile profile,
                                    std::optional<RuntimeMode> runtime_mode,
                                    std::optional<DiagnosticMode> diagnostic_mode, const EnvLookup& env);

} // namespace vandrel::app
