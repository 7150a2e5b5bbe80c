// The editor settings reader: subsections in a fixed order, each key applied
// by the rule of its value kind.
#include "config/settings/server_config.hpp"

#include "config/settings/settings_json.hpp"

#include <cmath>

namespace vandrel::config {
namespace sj = settings_json;
namespace {

void read_bool(const nlohmann::json& section, std::string_view key, bool& field) {
  if (auto v = sj::boolean(sj::member(section, key))) field = *v;
}

void read_u64(const nlohmann::json& section, std::string_view key, std::uint64_t& field) {
  if (auto v = sj::unsigned_integer(sj::member(section, key))) field = *v;
}

// 32-bit fields keep the low 32 bits of a 64-bit value.
std::optional<std::uint32_t> read_u32(const nlohmann::json& section, std::string_view key) {
  if (auto v = sj::unsigned_integer(sj::member(section, key))) return static_cast<std::uint32_t>(*v);
  return std::nullopt;
}

void read_text(const nlohmann::json& section, std::string_view key, std::string& field) {
  if (auto v = sj::string(sj::member(section, key))) field = std::move(*v);
}

// A blank text makes the field absent; anything else is stored trimmed.
void read_blank_clearing(const nlohmann::json& section, std::string_view key, std::optional<std::string>& field) {
  auto v = sj::string(sj::member(section, key));
  if (!v) return;
  const std::string_view t = trim_text(*v);
  if (t.empty()) field.reset();
  else field = std::string(t);
}

void read_raw_list(const nlohmann::json& section, std::string_view key, std::vector<std::string>& field) {
  if (auto v = sj::raw_string_list(sj::member(section, key))) field = std::move(*v);
}

void read_inlay_hints(ServerConfig& c, const nlohmann::json& s) {
  read_bool(s, "enabled", c.inlay_hints_enabled);
  read_bool(s, "parameterHints", c.inlay_hints_parameter_hints);
  read_bool(s, "typeHints", c.inlay_hints_type_hints);
  read_bool(s, "chainedHints", c.inlay_hints_chained_hints);
  read_u64(s, "maxLength", c.inlay_hints_max_length);
}

void read_test_runner(ServerConfig& c, const nlohmann::json& s) {
  read_bool(s, "enabled", c.test_runner_enabled);
  read_text(s, "command", c.test_runner_command);
  read_raw_list(s, "args", c.test_runner_args);
  read_u64(s, "timeout", c.test_runner_timeout);
}

void read_perlcritic(ServerConfig& c, const nlohmann::json& s) {
  read_bool(s, "enabled", c.perlcritic_enabled);
  if (auto v = sj::unsigned_integer(sj::member(s, "severity"))) c.perlcritic_severity = clamp_critic_severity(*v);
  read_blank_clearing(s, "profile", c.perlcritic_profile);
  read_blank_clearing(s, "theme", c.perlcritic_theme);
}

void read_critic(ServerConfig& c, const nlohmann::json& s) {
  if (auto v = sj::string(sj::member(s, "engine"))) {
    if (auto e = parse_critic_engine(*v)) c.critic_engine = *e;
  }
  if (auto v = sj::string(sj::member(s, "profile"))) {
    if (auto p = parse_native_critic_profile(*v)) c.critic_profile = std::move(*p);
  }
  if (auto v = string_array(sj::member(s, "include"))) c.critic_include = std::move(*v);
  if (auto v = string_array(sj::member(s, "exclude"))) c.critic_exclude = std::move(*v);
}

void read_formatting(ServerConfig& c, const nlohmann::json& s) {
  read_bool(s, "enabled", c.formatting_enabled);
  if (auto v = sj::string(sj::member(s, "engine"))) {
    if (auto m = parse_formatter_mode(*v)) c.formatting_engine = *m;
  }
  read_blank_clearing(s, "profile", c.formatting_profile);
  if (auto v = read_u32(s, "maximumLineLength")) c.formatting_maximum_line_length = *v;
  if (auto v = read_u32(s, "indentColumns")) c.formatting_indent_columns = *v;
  read_bool(s, "tabs", c.formatting_tabs);
  read_bool(s, "openingBraceOnNewLine", c.formatting_opening_brace_on_new_line);
  read_bool(s, "cuddledElse", c.formatting_cuddled_else);
  read_bool(s, "spaceAfterKeyword", c.formatting_space_after_keyword);
  read_bool(s, "addTrailingCommas", c.formatting_add_trailing_commas);
  read_bool(s, "verticalAlignment", c.formatting_vertical_alignment);
  if (auto v = read_u32(s, "blockCommentIndentation")) c.formatting_block_comment_indentation = *v;
  read_raw_list(s, "extraArgs", c.formatting_extra_args);
  read_u64(s, "timeoutSecs", c.formatting_timeout_secs);
}

void read_ai_completion(AiCompletionConfig& ai, const nlohmann::json& s) {
  read_bool(s, "enabled", ai.enabled);
  read_text(s, "provider", ai.provider);
  read_text(s, "endpoint", ai.endpoint);
  read_text(s, "model", ai.model);
  read_text(s, "apiKeyEnv", ai.api_key_env);
  if (auto v = sj::string(sj::member(s, "apiKeyHeader"))) {
    if (auto h = normalize_ai_api_key_header(*v)) ai.api_key_header = std::move(*h);
  }
  if (const auto* prefix = sj::member(s, "apiKeyPrefix")) {
    if (prefix->is_null()) {
      ai.api_key_prefix.reset();
    } else if (prefix->is_string()) {
      auto update = normalize_ai_api_key_prefix(prefix->get<std::string>());
      if (update.kind == AiKeyPrefixUpdate::Kind::Clear) ai.api_key_prefix.reset();
      else if (update.kind == AiKeyPrefixUpdate::Kind::Set) ai.api_key_prefix = std::move(update.value);
    }
  }
  read_u64(s, "timeoutMs", ai.timeout_ms);
  // Zero tokens, a rate that is not a positive finite number or no request
  // in flight would disable the back end in a way that looks like a hang.
  if (auto v = read_u32(s, "maxOutputTokens"); v && *v > 0) ai.max_output_tokens = *v;
  if (auto v = sj::number(sj::member(s, "rateLimitRps")); v && is_positive_finite(*v)) ai.rate_limit_rps = *v;
  if (auto v = read_u32(s, "maxInflight"); v && *v > 0) ai.max_inflight = *v;
  read_bool(s, "fallback", ai.fallback);
  if (const auto* streaming = sj::object_member(s, "streaming")) {
    read_bool(*streaming, "enabled", ai.streaming.enabled);
    read_u64(*streaming, "updateDebounceMs", ai.streaming.update_debounce_ms);
  }
}

} // namespace

std::uint8_t clamp_critic_severity(std::uint64_t value) {
  if (value == 0) return 1;
  if (value > 5) return 5;
  return static_cast<std::uint8_t>(value);
}

bool is_positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

void ServerConfig::update_from_value(const nlohmann::json& perl) {
  if (!perl.is_object()) return;
  if (const auto* s = sj::object_member(perl, "inlayHints")) read_inlay_hints(*this, *s);
  if (const auto* s = sj::object_member(perl, "testRunner")) read_test_runner(*this, *s);
  if (const auto* s = sj::object_member(perl, "telemetry")) read_bool(*s, "enabled", telemetry_enabled);
  if (const auto* s = sj::object_member(perl, "nextEdit")) read_bool(*s, "enabled", next_edit_enabled);
  if (const auto* s = sj::object_member(perl, "perlcritic")) read_perlcritic(*this, *s);
  if (const auto* s = sj::object_member(perl, "critic")) read_critic(*this, *s);
  if (const auto* s = sj::object_member(perl, "formatting")) read_formatting(*this, *s);
  if (const auto* s = sj::object_member(perl, "aiCompletion")) read_ai_completion(ai_completion, *s);
}

} // namespace vandrel::config
