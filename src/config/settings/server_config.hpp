// `ServerConfig`: the editor settings of one connection (inlay hints, test
// runner, critic, formatter, AI inline completion) with their defaults. The
// editor's `perl` settings object is applied to it key by key through a
// `SettingsSection` (settings_section.hpp).
// A plain record: the server keeps it behind one mutex and holds it while a
// section is applied.
#pragma once

#include "config/settings/normalizers.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::config {

struct AiStreamingConfig {
  bool enabled = true;
  std::uint64_t update_debounce_ms = 60;
  friend bool operator==(const AiStreamingConfig&, const AiStreamingConfig&) = default;
};

struct AiCompletionConfig {
  bool enabled = false;
  std::string provider = "openai_compat";
  std::string endpoint;
  std::string model = "gpt-4o-mini";
  std::string api_key_env = "OPENAI_API_KEY";
  std::string api_key_header = "Authorization";
  std::optional<std::string> api_key_prefix = std::string("Bearer");
  std::uint64_t timeout_ms = 1800;
  std::uint32_t max_output_tokens = 64;
  double rate_limit_rps = 1.0;
  std::uint32_t max_inflight = 1;
  bool fallback = true;
  AiStreamingConfig streaming;
  friend bool operator==(const AiCompletionConfig&, const AiCompletionConfig&) = default;
};

struct ServerConfig {
  bool inlay_hints_enabled = true;
  bool inlay_hints_parameter_hints = true;
  bool inlay_hints_type_hints = true;
  bool inlay_hints_chained_hints = false;
  std::uint64_t inlay_hints_max_length = 30;

  bool test_runner_enabled = true;
  std::string test_runner_command = "perl";
  std::vector<std::string> test_runner_args;
  std::uint64_t test_runner_timeout = 60000;

  bool telemetry_enabled = false;
  bool next_edit_enabled = false;

  bool perlcritic_enabled = true;
  std::uint8_t perlcritic_severity = 3; // 1 to 5
  std::optional<std::string> perlcritic_profile;
  std::optional<std::string> perlcritic_theme;

  CriticEngine critic_engine = CriticEngine::Native;
  std::string critic_profile = "recommended"; // "recommended" or "strict"
  std::vector<std::string> critic_include;
  std::vector<std::string> critic_exclude;

  bool formatting_enabled = true;
  FormatterMode formatting_engine = FormatterMode::Native;
  std::optional<std::string> formatting_profile;
  std::optional<std::uint32_t> formatting_maximum_line_length = 80;
  std::optional<std::uint32_t> formatting_indent_columns = 4;
  bool formatting_tabs = false;
  bool formatting_opening_brace_on_new_line = false;
  bool formatting_cuddled_else = true;
  bool formatting_space_after_keyword = true;
  bool formatting_add_trailing_commas = false;
  bool formatting_vertical_alignment = true;
  std::optional<std::uint32_t> formatting_block_comment_indentation = 0;
  std::vector<std::string> formatting_extra_args;
  std::uint64_t formatting_timeout_secs = 10;

  AiCompletionConfig ai_completion;

  friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

// 0 becomes 1, above 5 becomes 5.
std::uint8_t clamp_critic_severity(std::uint64_t value);

// Whether a requests-per-second rate, an output limit or an in-flight count
// can be stored: a stored zero, negative or non-finite value would stall or
// flood the AI back end.
bool is_positive_finite(double value);

} // namespace vandrel::config
