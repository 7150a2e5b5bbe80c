// Builds the launch plan: raw-argument pre-checks, the option parser, value
// normalisation, environment overrides and the first-match action choice.
#include "app/cli/launch.hpp"

#include "app/cli/completion.hpp"
#include "app/cli/lsp_args.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "app/features/features_json.hpp"


namespace vandrel::app {
namespace {

using ParseErr = base::Err<LaunchParseError>;

// Turns the raw argument list into a launch plan or the first error met. parse_args runs pre_check
// on the raw text, then the option parser, then converts the profile and mode names, lets
// assemble_launch_config merge them with the environment, and finally picks one action. Settings
// are layered: mode defaults, then environment, then command-line options, except that an explicit
// runtime mode starts again from its own defaults. A bad name on the command line is an error,
// while an unusable environment value is ignored.
LaunchParseError error(LaunchParseError::Kind kind, std::string value, std::string reason = {}) {
  return LaunchParseError{kind, std::move(value), std::move(reason)};
}

// Reads a port the way the pre-check must: optional "+", digits, at most
// 65535; the first problem met names the reason.
std::optional<std::string> port_problem(std::string_view text) {
  if (text.empty()) return "cannot parse integer from empty string";
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    // A sign alone and anything negative are refused here, so "-5" and "+" get the same reason as
    // a letter would.
    if (digits.size() == 1 || digits.front() == '-') return "invalid digit found in string";
    digits.remove_prefix(1);
  }
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return "invalid digit found in string";
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the value stays below 655360 and cannot overflow. It also
    // settles which reason wins: "99999x" is too large at its fifth digit, before the "x" is seen.
    if (value > 65535) return "number too large to fit in target type";
  }
  return std::nullopt;
}

std::optional<LaunchParseError> pre_check(const std::vector<std::string>& args) {
  // Starts at 1 because the first argument is the program name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Invalid bytes are replaced, so the text is fit for an error message.
    const std::string arg = base::lossy_utf8(args[i]);
    const bool has_next = i + 1 < args.size();
    const std::string next = has_next ? base::lossy_utf8(args[i + 1]) : std::string();
    // A single hyphen does not count, so "--port -5" is reported as an invalid port and not as a
    // missing value.
    const bool next_is_option = next.size() >= 2 && next.starts_with("--");
    if (arg == "--port") {
      if (!has_next || next_is_option) return error(LaunchParseError::Kind::MissingValue, "--port");
      if (auto problem = port_problem(next)) return error(LaunchParseError::Kind::InvalidPort, next, *problem);
      ++i;
    } else if (arg.size() > 6 && arg.starts_with("--port=")) {
      // Seven is the length of "--port=".
      const std::string value = arg.substr(7);
      if (value.empty()) return error(LaunchParseError::Kind::MissingValue, "--port");
      if (auto problem = port_problem(value)) return error(LaunchParseError::Kind::InvalidPort, value, *problem);
    } else if (arg == "--port=") {
      return error(LaunchParseError::Kind::MissingValue, "--port");
    } else if (arg == "--completion") {
      if (!has_next || next_is_option) return error(LaunchParseError::Kind::MissingValue, "--completion");
      if (!normalize_completion_shell(next)) return error(LaunchParseError::Kind::InvalidCompletionShell, next);
      ++i;
    } else if (arg == "--feature-profile") {
      // Only the presence of a value is checked here; parse_args judges the name itself.
      if (!has_next || next_is_option) return error(LaunchParseError::Kind::MissingValue, "--feature-profile");
      ++i;
    } else if (arg == "--feature-profile=") {
      return error(LaunchParseError::Kind::MissingValue, "--feature-profile");
    }
  }
  return std::nullopt;
}

} // namespace

std::string_view transport_name(TransportMode mode) { return mode == TransportMode::Socket ? "socket" : "stdio"; }

RuntimeTuning LaunchConfig::runtime_tuning() const {
  // The values are matched by position, so their order must follow the fields of RuntimeTuning.
  return RuntimeTuning{diagnostic_debounce_ms, runtime_mode, diagnostic_mode, eager_workspace_indexing, file_watchers};
}

// The qualifier is needed because this member hides the free function of the same name.
std::string LaunchConfig::features_json() const { return app::features_json(feature_profile); }

std::string LaunchParseError::display() const {
  // Having no default case lets a compiler warn when a new kind is not handled. `reason` is used
  // for ports only, as in "Invalid port value: 70000. number too large to fit in target type".
  switch (kind) {
  case Kind::ParserMessage: return "Unknown option: " + value;
  case Kind::MissingValue: return "Missing value for " + value;
  case Kind::InvalidFeatureProfile:
    return "Invalid feature profile: " + value + ". Supported: auto, ga-lock, ga, ga_lock, prod, production, all";
  case Kind::InvalidPort: return "Invalid port value: " + value + ". " + reason;
  case Kind::InvalidCompletionShell: return "Unknown shell: " + value + ". Supported: bash, zsh, fish, powershell, pwsh";
  case Kind::InvalidRuntimeMode: return "Invalid runtime mode: " + value + ". Supported: normal, e2e";
  case Kind::InvalidDiagnosticMode: return "Invalid diagnostic mode: " + value + ". Supported: normal, syntax-only";
  }
  return value;
}

std::optional<FeatureProfile> parse_feature_profile(std::string_view text) {
  const std::string_view trimmed = base::trim(text, base::unicode_white_space);
  if (trimmed.empty()) return std::nullopt;
  std::string name = base::ascii_lower(trimmed);
  // Folding underscores lets " GA_Lock " become "ga-lock" and match below.
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  if (name == "ga" || name == "ga-lock") return FeatureProfile::GaLock;
  if (name == "auto" || name == "prod" || name == "production") return FeatureProfile::Production;
  if (name == "all") return FeatureProfile::All;
  return std::nullopt;
}

LaunchConfig assemble_launch_config(const LspArgs& args, FeatureProfile profile,
                                    std::optional<RuntimeMode> runtime_mode,
                                    std::optional<DiagnosticMode> diagnostic_mode, const EnvLookup& env) {
  const auto env_value = [&](std::string_view name) { return env_text(env, name); };
  const auto e2e_value = env_value("VANDREL_E2E");
  // An unset or unrecognised variable counts as false, which selects the normal defaults.
  const bool e2e = tuning_env_truthy(e2e_value ? std::optional<std::string_view>(*e2e_value) : std::nullopt)
                       .value_or(false);
  RuntimeTuning tuning = runtime_tuning_defaults(e2e ? RuntimeMode::E2e : RuntimeMode::Normal);

  if (auto mode = env_value("VANDREL_DIAGNOSTIC_MODE")) {
    if (auto parsed = parse_diagnostic_mode(*mode)) tuning.diagnostic_mode = *parsed;
  }
  if (auto ms = env_value("VANDREL_DIAGNOSTIC_DEBOUNCE_MS")) {
    if (auto parsed = parse_u64_decimal(base::trim(*ms, base::unicode_white_space))) tuning.diagnostic_debounce_ms = *parsed;
  }
  // Has three results: true and false override the default, nothing leaves it alone.
  const auto env_flag = [&](std::string_view name) -> std::optional<bool> {
    const auto value = env_value(name);
    return tuning_env_truthy(value ? std::optional<std::string_view>(*value) : std::nullopt);
  };
  if (auto eager = env_flag("VANDREL_EAGER_WORKSPACE_INDEXING")) tuning.eager_workspace_indexing = *eager;
  if (auto watchers = env_flag("VANDREL_FILE_WATCHERS")) tuning.file_watchers = *watchers;

  LaunchConfig config;
  if (runtime_mode) {
    config.runtime_mode = *runtime_mode;
    // This replaces the whole tuning, so the environment overrides gathered above are dropped
    // whenever the runtime mode is given as an option.
    tuning = runtime_tuning_defaults(*runtime_mode);
  } else {
    config.runtime_mode = e2e ? RuntimeMode::E2e : RuntimeMode::Normal;
  }
  // Options come last so that they win over both the environment and the mode defaults.
  if (diagnostic_mode) tuning.diagnostic_mode = *diagnostic_mode;
  if (args.diagnostic_debounce_ms) tuning.diagnostic_debounce_ms = *args.diagnostic_debounce_ms;
  if (args.eager_workspace_indexing) tuning.eager_workspace_indexing = *args.eager_workspace_indexing;
  if (args.file_watchers) tuning.file_watchers = *args.file_watchers;

  config.diagnostic_mode = tuning.diagnostic_mode;
  config.diagnostic_debounce_ms = tuning.diagnostic_debounce_ms;
  config.eager_workspace_indexing = tuning.eager_workspace_indexing;
  config.file_watchers = tuning.file_watchers;
  config.feature_profile = profile;
  // Giving a port is enough to select the socket; the default port is filled in even for stdio.
  config.transport = (args.socket || args.port) ? TransportMode::Socket : TransportMode::Stdio;
  config.port = args.port.value_or(kDefaultPort);
  config.log = args.log;
  return config;
}

base::Result<LaunchPlan, LaunchParseError> parse_args(const std::vector<std::string>& args, const EnvLookup& env) {
  // Runs before the parser, so "--help --port abc" reports the port and shows no help.
  if (auto failed = pre_check(args)) return ParseErr{*failed};

  auto parsed = parse_lsp_args(args);
  if (!parsed) return ParseErr{error(LaunchParseError::Kind::ParserMessage, parsed.error())};
  // Leaves before the mode and profile names are checked and before the environment is read, so
  // the plan carries a default configuration.
  if (parsed.value().outcome == ParsedArgs::Outcome::Help) return LaunchPlan{{}, action::Help{}, LaunchConfig{}};
  if (parsed.value().outcome == ParsedArgs::Outcome::Version) return LaunchPlan{{}, action::Version{}, LaunchConfig{}};
  const LspArgs& a = parsed.value().args;

  FeatureProfile profile = FeatureProfile::Production;
  if (a.feature_profile) {
    auto p = parse_feature_profile(*a.feature_profile);
    if (!p) return ParseErr{error(LaunchParseError::Kind::InvalidFeatureProfile, *a.feature_profile)};
    profile = *p;
  }
  std::optional<RuntimeMode> runtime_mode;
  if (a.runtime_mode) {
    runtime_mode = parse_runtime_mode(*a.runtime_mode);
    if (!runtime_mode) return ParseErr{error(LaunchParseError::Kind::InvalidRuntimeMode, *a.runtime_mode)};
  }
  std::optional<DiagnosticMode> diagnostic_mode;
  if (a.diagnostic_mode) {
    diagnostic_mode = parse_diagnostic_mode(*a.diagnostic_mode);
    if (!diagnostic_mode) return ParseErr{error(LaunchParseError::Kind::InvalidDiagnosticMode, *a.diagnostic_mode)};
  }

  // Serving is the action when none of the flags below is set. The configuration is assembled for
  // the other actions too.
  LaunchPlan plan{a.files, action::Serve{}, assemble_launch_config(a, profile, runtime_mode, diagnostic_mode, env)};
  // The order of this chain is the precedence: with both health and check set, health wins. A
  // project check or doctor request without a folder uses ".".
  if (a.health) plan.action = action::Health{};
  else if (a.info) plan.action = action::Info{};
  else if (a.check) plan.action = action::Check{};
  else if (a.check_project) plan.action = action::CheckProject{a.check_project->value_or(".")};
  else if (a.doctor) plan.action = action::Doctor{a.doctor->value_or(".")};
  else if (a.completion) {
    // The pre-check sees only a shell given as a separate argument, so the name is checked again
    // for other spellings the parser accepts.
    auto shell = normalize_completion_shell(*a.completion);
    if (!shell) return ParseErr{error(LaunchParseError::Kind::InvalidCompletionShell, *a.completion)};
    plan.action = action::Completion{std::string(*shell)};
  } else if (a.features_json) plan.action = action::FeaturesJson{};
  else if (a.perltidy_compat_report) plan.action = action::PerltidyCompatReport{*a.perltidy_compat_report};
  else if (a.perlcritic_compat_report) plan.action = action::PerlcriticCompatReport{*a.perlcritic_compat_report};
  else if (a.kestro_facts) {
    // The values are passed on unchecked; run_kestro_facts tests the schema, paths and classes
    // before it writes.
    plan.action = action::KestroFacts{a.kestro_schema, a.kestro_root, a.kestro_base, a.kestro_head,
                                      a.kestro_fact_classes, a.kestro_out};
  }
  return plan;
}

} // namespace vandrel::app
