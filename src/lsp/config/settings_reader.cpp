// The settings readers: subsections in a fixed order, each key applied by
// the rule of its value kind. The critic change check compares the raw
// values as sent, so it may report a change the reader then normalises away;
// that only costs an extra critic reset.
#include "lsp/config/settings_reader.hpp"

#include <nlohmann/json.hpp>

#include "config/settings/normalizers.hpp"
#include "config/settings/server_config.hpp"
#include "config/settings/workspace_config.hpp"
#include "lsp/config/settings_json.hpp"

namespace vandrel::lsp {
namespace sj = settings_json;
namespace settings_reading {

void setting_bool(const nlohmann::json& section, std::string_view key, bool& field) {
  if (auto v = sj::boolean(sj::member(section, key))) field = *v;
}

void setting_u64(const nlohmann::json& section, std::string_view key, std::uint64_t& field) {
  if (auto v = sj::unsigned_integer(sj::member(section, key))) field = *v;
}

// 32-bit fields keep the low 32 bits of a 64-bit value.
std::optional<std::uint32_t> setting_u32(const nlohmann::json& section, std::string_view key) {
  if (auto v = sj::unsigned_integer(sj::member(section, key))) return static_cast<std::uint32_t>(*v);
  return std::nullopt;
}

void setting_text(const nlohmann::json& section, std::string_view key, std::string& field) {
  if (auto v = sj::string(sj::member(section, key))) field = std::move(*v);
}

// A blank text makes the field absent; anything else is stored trimmed.
void setting_blank_clearing(const nlohmann::json& section, std::string_view key, std::optional<std::string>& field) {
  auto v = sj::string(sj::member(section, key));
  if (!v) return;
  const std::string_view t = config::trim_text(*v);
  if (t.empty()) field.reset();
  else field = std::string(t);
}

void setting_raw_list(const nlohmann::json& section, std::string_view key, std::vector<std::string>& field) {
  if (auto v = sj::raw_string_list(sj::member(section, key))) field = std::move(*v);
}

void read_inlay_hints_settings(config::ServerConfig& c, const nlohmann::json& s) {
  setting_bool(s, "enabled", c.inlay_hints_enabled);
  setting_bool(s, "parameterHints", c.inlay_hints_parameter_hints);
  setting_bool(s, "typeHints", c.inlay_hints_type_hints);
  setting_bool(s, "chainedHints", c.inlay_hints_chained_hints);
  setting_u64(s, "maxLength", c.inlay_hints_max_length);
}

void read_test_runner_settings(config::ServerConfig& c, const nlohmann::json& s) {
  setting_bool(s, "enabled", c.test_runner_enabled);
  setting_text(s, "command", c.test_runner_command);
  setting_raw_list(s, "args", c.test_runner_args);
  setting_u64(s, "timeout", c.test_runner_timeout);
}

void read_perlcritic_settings(config::ServerConfig& c, const nlohmann::json& s) {
  setting_bool(s, "enabled", c.perlcritic_enabled);
  if (auto v = sj::unsigned_integer(sj::member(s, "severity"))) {
    c.perlcritic_severity = config::clamp_critic_severity(*v);
  }
  setting_blank_clearing(s, "profile", c.perlcritic_profile);
  setting_blank_clearing(s, "theme", c.perlcritic_theme);
}

void read_critic_settings(config::ServerConfig& c, const nlohmann::json& s) {
  if (auto v = sj::string(sj::member(s, "engine"))) {
    if (auto e = config::parse_critic_engine(*v)) c.critic_engine = *e;
  }
  if (auto v = sj::string(sj::member(s, "profile"))) {
    if (auto p = config::parse_native_critic_profile(*v)) c.critic_profile = std::move(*p);
  }
  if (auto v = string_array(sj::member(s, "include"))) c.critic_include = std::move(*v);
  if (auto v = string_array(sj::member(s, "exclude"))) c.critic_exclude = std::move(*v);
}

void read_formatting_settings(config::ServerConfig& c, const nlohmann::json& s) {
  setting_bool(s, "enabled", c.formatting_enabled);
  if (auto v = sj::string(sj::member(s, "engine"))) {
    if (auto m = config::parse_formatter_mode(*v)) c.formatting_engine = *m;
  }
  setting_blank_clearing(s, "profile", c.formatting_profile);
  if (auto v = setting_u32(s, "maximumLineLength")) c.formatting_maximum_line_length = *v;
  if (auto v = setting_u32(s, "indentColumns")) c.formatting_indent_columns = *v;
  setting_bool(s, "tabs", c.formatting_tabs);
  setting_bool(s, "openingBraceOnNewLine", c.formatting_opening_brace_on_new_line);
  setting_bool(s, "cuddledElse", c.formatting_cuddled_else);
  setting_bool(s, "spaceAfterKeyword", c.formatting_space_after_keyword);
  setting_bool(s, "addTrailingCommas", c.formatting_add_trailing_commas);
  setting_bool(s, "verticalAlignment", c.formatting_vertical_alignment);
  if (auto v = setting_u32(s, "blockCommentIndentation")) c.formatting_block_comment_indentation = *v;
  setting_raw_list(s, "extraArgs", c.formatting_extra_args);
  setting_u64(s, "timeoutSecs", c.formatting_timeout_secs);
}

void read_ai_completion_settings(config::AiCompletionConfig& ai, const nlohmann::json& s) {
  setting_bool(s, "enabled", ai.enabled);
  setting_text(s, "provider", ai.provider);
  setting_text(s, "endpoint", ai.endpoint);
  setting_text(s, "model", ai.model);
  setting_text(s, "apiKeyEnv", ai.api_key_env);
  if (auto v = sj::string(sj::member(s, "apiKeyHeader"))) {
    if (auto h = config::normalize_ai_api_key_header(*v)) ai.api_key_header = std::move(*h);
  }
  if (const auto* prefix = sj::member(s, "apiKeyPrefix")) {
    if (prefix->is_null()) {
      ai.api_key_prefix.reset();
    } else if (prefix->is_string()) {
      auto update = config::normalize_ai_api_key_prefix(prefix->get<std::string>());
      if (update.kind == config::AiKeyPrefixUpdate::Kind::Clear) ai.api_key_prefix.reset();
      else if (update.kind == config::AiKeyPrefixUpdate::Kind::Set) ai.api_key_prefix = std::move(update.value);
    }
  }
  setting_u64(s, "timeoutMs", ai.timeout_ms);
  // Zero tokens, a rate that is not a positive finite number or no request
  // in flight would disable the back end in a way that looks like a hang.
  if (auto v = setting_u32(s, "maxOutputTokens"); v && *v > 0) ai.max_output_tokens = *v;
  if (auto v = sj::number(sj::member(s, "rateLimitRps")); v && config::is_positive_finite(*v)) {
    ai.rate_limit_rps = *v;
  }
  if (auto v = setting_u32(s, "maxInflight"); v && *v > 0) ai.max_inflight = *v;
  setting_bool(s, "fallback", ai.fallback);
  if (const auto* streaming = sj::object_member(s, "streaming")) {
    setting_bool(*streaming, "enabled", ai.streaming.enabled);
    setting_u64(*streaming, "updateDebounceMs", ai.streaming.update_debounce_ms);
  }
}

} // namespace settings_reading

void update_from_value(config::ServerConfig& c, const nlohmann::json& perl) {
  using namespace settings_reading;
  if (!perl.is_object()) return;
  if (const auto* s = sj::object_member(perl, "inlayHints")) read_inlay_hints_settings(c, *s);
  if (const auto* s = sj::object_member(perl, "testRunner")) read_test_runner_settings(c, *s);
  if (const auto* s = sj::object_member(perl, "telemetry")) setting_bool(*s, "enabled", c.telemetry_enabled);
  if (const auto* s = sj::object_member(perl, "nextEdit")) setting_bool(*s, "enabled", c.next_edit_enabled);
  if (const auto* s = sj::object_member(perl, "perlcritic")) read_perlcritic_settings(c, *s);
  if (const auto* s = sj::object_member(perl, "critic")) read_critic_settings(c, *s);
  if (const auto* s = sj::object_member(perl, "formatting")) read_formatting_settings(c, *s);
  if (const auto* s = sj::object_member(perl, "aiCompletion")) read_ai_completion_settings(c.ai_completion, *s);
}

void update_from_value(config::WorkspaceConfig& w, const nlohmann::json& perl) {
  const auto* ws = sj::object_member(perl, "workspace");
  if (ws == nullptr) return;
  if (auto v = sj::raw_string_list(sj::member(*ws, "includePaths"))) w.include_paths = std::move(*v);
  if (auto v = sj::boolean(sj::member(*ws, "useSystemInc"))) w.set_use_system_inc(*v);
  if (auto v = sj::unsigned_integer(sj::member(*ws, "resolutionTimeout"))) w.resolution_timeout_ms = *v;
  if (auto v = sj::boolean(sj::member(*ws, "usePerl5lib"))) w.set_use_perl5lib(*v);
  if (auto v = sj::string(sj::member(*ws, "perl5libPrecedence"))) {
    if (auto p = config::parse_perl5lib_precedence(*v)) w.perl5lib_precedence = *p;
  }
}

bool critic_settings_changed(const config::ServerConfig& current, const nlohmann::json& section) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json* pc = sj::object_member(section, "perlcritic");
  const nlohmann::json* cr = sj::object_member(section, "critic");
  const nlohmann::json& perlcritic = pc != nullptr ? *pc : kEmpty;
  const nlohmann::json& critic = cr != nullptr ? *cr : kEmpty;

  const bool enabled = sj::boolean(sj::member(perlcritic, "enabled")).value_or(current.perlcritic_enabled);
  std::uint8_t severity = current.perlcritic_severity;
  if (auto v = sj::unsigned_integer(sj::member(perlcritic, "severity"))) severity = static_cast<std::uint8_t>(*v);
  const std::optional<std::string> profile = sj::string(sj::member(perlcritic, "profile"));
  const std::optional<std::string> theme = sj::string(sj::member(perlcritic, "theme"));
  std::string critic_profile = current.critic_profile;
  if (auto v = sj::string(sj::member(critic, "profile")); v && (*v == "strict" || *v == "recommended")) {
    critic_profile = *v;
  }
  const auto include = sj::raw_string_list(sj::member(critic, "include")).value_or(current.critic_include);
  const auto exclude = sj::raw_string_list(sj::member(critic, "exclude")).value_or(current.critic_exclude);

  return enabled != current.perlcritic_enabled || severity != current.perlcritic_severity ||
         profile != current.perlcritic_profile || theme != current.perlcritic_theme ||
         critic_profile != current.critic_profile || include != current.critic_include ||
         exclude != current.critic_exclude;
}

std::optional<std::vector<std::string>> string_array(const nlohmann::json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> strings;
  for (const auto& element : *value) {
    if (element.is_string()) strings.push_back(element.get<std::string>());
  }
  return config::normalize_string_list(strings);
}

void JsonSettingsSection::update(config::ServerConfig& c) const { update_from_value(c, *value_); }

void JsonSettingsSection::update(config::WorkspaceConfig& w) const { update_from_value(w, *value_); }

bool JsonSettingsSection::critic_settings_changed(const config::ServerConfig& current) const {
  return lsp::critic_settings_changed(current, *value_);
}

std::optional<JsonSettingsItems> JsonSettingsItems::read(const nlohmann::json* result) {
  if (result == nullptr || !result->is_array()) return std::nullopt;
  JsonSettingsItems out;
  out.sections_.reserve(result->size());
  for (const auto& item : *result) out.sections_.emplace_back(item);
  out.pointers_.reserve(out.sections_.size());
  for (const auto& section : out.sections_) out.pointers_.push_back(&section);
  return out;
}

} // namespace vandrel::lsp
