// The settings readers: subsections in a fixed order, each key applied by
// the rule of its value kind. The critic change check compares the raw
// values as sent, so it may report a change the reader then normalises away;
// that only costs an extra critic reset.
#include "lsp/config/settings_reader.hpp"

#include <nlohmann/json.hpp>

#include <variant>

#include "base/overloaded.hpp"
#include "base/text.hpp"
#include "config/settings/normalizers.hpp"
#include "config/settings/server_config.hpp"
#include "config/settings/workspace_config.hpp"
#include "lsp/config/settings_json.hpp"
#include "lsp/config/settings_keys.hpp"

namespace vandrel::lsp {
namespace sj = settings_json;
namespace settings_reading {

// A missing key or a value of another kind, such as the text "true", leaves the field as it was.
// The other readers here keep to the same rule, so a partial push changes only what it names.
void setting_bool(const nlohmann::json& section, std::string_view key, bool& field) {
  if (auto v = sj::boolean(sj::member(section, key))) field = *v;
}

// 5000 is taken; -1, 2.5 and "5000" are ignored and the earlier number stays.
void setting_u64(const nlohmann::json& section, std::string_view key, std::uint64_t& field) {
  if (auto v = sj::unsigned_integer(sj::member(section, key))) field = *v;
}

// 32-bit fields keep the low 32 bits of a 64-bit value.
std::optional<std::uint32_t> setting_u32(const nlohmann::json& section, std::string_view key) {
  // 4294967297 comes out as 1 and 4294967296 as 0, so a caller that needs a positive number must
  // test the result, not the value sent.
  if (auto v = sj::unsigned_integer(sj::member(section, key))) return static_cast<std::uint32_t>(*v);
  return std::nullopt;
}

// Stored exactly as sent: an empty text overwrites the field here, unlike in
// setting_blank_clearing.
void setting_text(const nlohmann::json& section, std::string_view key, std::string& field) {
  if (auto v = sj::string(sj::member(section, key))) field = std::move(*v);
}

// A blank text makes the field absent; anything else is stored trimmed.
void setting_blank_clearing(const nlohmann::json& section, std::string_view key, std::optional<std::string>& field) {
  // A JSON null is not a text, so it returns early and clears nothing; only a text that trims to
  // nothing does. The trimmed part is a view, hence the copy into an owned string before v goes
  // away.
  auto v = sj::string(sj::member(section, key));
  if (!v) return;
  const std::string_view t = base::trim(*v, base::unicode_white_space);
  if (t.empty()) field.reset();
  else field = std::string(t);
}

// The list is replaced, not merged: ["-a", 3, "-b"] leaves "-a" and "-b", and an empty array
// empties the field.
void setting_raw_list(const nlohmann::json& section, std::string_view key, std::vector<std::string>& field) {
  if (auto v = sj::raw_string_list(sj::member(section, key))) field = std::move(*v);
}

// Applies one setting of the table from the object it stands in.
void read_setting(config::ServerConfig& c, const nlohmann::json& s, const SettingKey& k) {
  using C = config::ServerConfig;
  // The type of the member pointer picks the reading rule, so a row of the table needs no rule of
  // its own. A new alternative in SettingKey::Field will not compile until it gets a lambda here.
  std::visit(base::Overloaded{
                 [&](bool C::*f) { setting_bool(s, k.key, c.*f); },
                 [&](std::uint64_t C::*f) { setting_u64(s, k.key, c.*f); },
                 [&](std::optional<std::uint32_t> C::*f) {
                   // Assigned only when a number was read; assigning the optional itself would
                   // erase the earlier value whenever the key is missing.
                   if (auto v = setting_u32(s, k.key)) c.*f = *v;
                 },
                 [&](std::string C::*f) { setting_text(s, k.key, c.*f); },
                 [&](std::optional<std::string> C::*f) { setting_blank_clearing(s, k.key, c.*f); },
                 [&](std::vector<std::string> C::*f) { setting_raw_list(s, k.key, c.*f); },
             },
             k.field);
}

// Kept out of the table because the number passes through the clamp before it is stored. A
// negative number is not clamped but ignored, as it never reads as unsigned.
void read_perlcritic_severity(config::ServerConfig& c, const nlohmann::json& s) {
  if (auto v = sj::unsigned_integer(sj::member(s, "severity"))) {
    c.perlcritic_severity = config::clamp_critic_severity(*v);
  }
}

// Reads the "critic" object, which is separate from "perlcritic". An engine or profile name the
// parser does not accept keeps the current choice. The lists go through string_array and are
// therefore stored normalised, not as sent.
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

// Shares the "formatting" object with the table's rows; only the engine needs parsing into a mode,
// and an unknown name changes nothing.
void read_formatting_engine(config::ServerConfig& c, const nlohmann::json& s) {
  if (auto v = sj::string(sj::member(s, "engine"))) {
    if (auto m = config::parse_formatter_mode(*v)) c.formatting_engine = *m;
  }
}

// Edits the record in place key by key, so a push holding only "model" keeps the provider,
// endpoint and limits already set.
void read_ai_completion_settings(config::AiCompletionConfig& ai, const nlohmann::json& s) {
  setting_bool(s, "enabled", ai.enabled);
  setting_text(s, "provider", ai.provider);
  setting_text(s, "endpoint", ai.endpoint);
  setting_text(s, "model", ai.model);
  setting_text(s, "apiKeyEnv", ai.api_key_env);
  // Two conditions must hold, a text was sent and the normaliser accepted it; otherwise the
  // earlier header name stays.
  if (auto v = sj::string(sj::member(s, "apiKeyHeader"))) {
    if (auto h = config::normalize_ai_api_key_header(*v)) ai.api_key_header = std::move(*h);
  }
  // Looked up as a raw member because null has a meaning here: it clears the prefix, while a
  // missing key or a number leaves it alone. A text may clear it, set it or change nothing, as the
  // normaliser decides.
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
  // Whole numbers count as well: 2 is stored as 2.0, while 0 or -1 keeps the earlier rate.
  if (auto v = sj::number(sj::member(s, "rateLimitRps")); v && config::is_positive_finite(*v)) {
    ai.rate_limit_rps = *v;
  }
  // The test sees the value after the cut to 32 bits, so 4294967296 arrives as 0 and is refused
  // like a plain 0.
  if (auto v = setting_u32(s, "maxInflight"); v && *v > 0) ai.max_inflight = *v;
  setting_bool(s, "fallback", ai.fallback);
  if (const auto* streaming = sj::object_member(s, "streaming")) {
    setting_bool(*streaming, "enabled", ai.streaming.enabled);
    setting_u64(*streaming, "updateDebounceMs", ai.streaming.update_debounce_ms);
  }
}

} // namespace settings_reading

// Each row serves both directions: the second text is the key read from a push, the third the name
// answered to the editor. They can differ: the command is read from testRunner.command but
// answered as "perl.testRunner.testCommand". An empty third text marks a setting that can be
// pushed but is not answered.
std::span<const SettingKey> server_setting_keys() {
  using C = config::ServerConfig;
  // Static storage keeps the returned span valid after the function ends.
  static constexpr SettingKey kKeys[] = {
      {"inlayHints", "enabled", "enabled", &C::inlay_hints_enabled},
      {"inlayHints", "parameterHints", "parameterHints", &C::inlay_hints_parameter_hints},
      {"inlayHints", "typeHints", "typeHints", &C::inlay_hints_type_hints},
      {"inlayHints", "chainedHints", "chainedHints", &C::inlay_hints_chained_hints},
      {"inlayHints", "maxLength", "maxLength", &C::inlay_hints_max_length},
      {"testRunner", "enabled", "enabled", &C::test_runner_enabled},
      {"testRunner", "command", "testCommand", &C::test_runner_command},
      {"testRunner", "args", "testArgs", &C::test_runner_args},
      {"testRunner", "timeout", "testTimeout", &C::test_runner_timeout},
      {"telemetry", "enabled", {}, &C::telemetry_enabled},
      {"nextEdit", "enabled", {}, &C::next_edit_enabled},
      {"perlcritic", "enabled", {}, &C::perlcritic_enabled},
      {"perlcritic", "profile", {}, &C::perlcritic_profile},
      {"perlcritic", "theme", {}, &C::perlcritic_theme},
      {"formatting", "enabled", "enabled", &C::formatting_enabled},
      {"formatting", "profile", "profile", &C::formatting_profile},
      {"formatting", "maximumLineLength", "maximumLineLength", &C::formatting_maximum_line_length},
      {"formatting", "indentColumns", "indentColumns", &C::formatting_indent_columns},
      {"formatting", "tabs", "tabs", &C::formatting_tabs},
      {"formatting", "openingBraceOnNewLine", "openingBraceOnNewLine", &C::formatting_opening_brace_on_new_line},
      {"formatting", "cuddledElse", "cuddledElse", &C::formatting_cuddled_else},
      {"formatting", "spaceAfterKeyword", "spaceAfterKeyword", &C::formatting_space_after_keyword},
      {"formatting", "addTrailingCommas", "addTrailingCommas", &C::formatting_add_trailing_commas},
      {"formatting", "verticalAlignment", "verticalAlignment", &C::formatting_vertical_alignment},
      {"formatting", "blockCommentIndentation", "blockCommentIndentation", &C::formatting_block_comment_indentation},
      {"formatting", "extraArgs", "extraArgs", &C::formatting_extra_args},
      {"formatting", "timeoutSecs", "timeoutSecs", &C::formatting_timeout_secs},
  };
  return kKeys;
}

// The table pass and the passes after it write different fields, so none overrides another. A key
// added to the table must not also be handled by a special reader, or the later pass would win.
void update_from_value(config::ServerConfig& c, const nlohmann::json& perl) {
  using namespace settings_reading;
  if (!perl.is_object()) return;
  for (const auto& k : server_setting_keys()) {
    // A section that is absent or not an object is skipped, and its settings keep their values.
    if (const auto* s = sj::object_member(perl, k.section)) read_setting(c, *s, k);
  }
  if (const auto* s = sj::object_member(perl, "perlcritic")) read_perlcritic_severity(c, *s);
  if (const auto* s = sj::object_member(perl, "critic")) read_critic_settings(c, *s);
  if (const auto* s = sj::object_member(perl, "formatting")) read_formatting_engine(c, *s);
  if (const auto* s = sj::object_member(perl, "aiCompletion")) read_ai_completion_settings(c.ai_completion, *s);
}

// Follows the same partial-update rule as the server record: without a "workspace" object nothing
// is touched.
void update_from_value(config::WorkspaceConfig& w, const nlohmann::json& perl) {
  const auto* ws = sj::object_member(perl, "workspace");
  if (ws == nullptr) return;
  // Replaces the whole list with the paths as sent, so an empty array leaves no include paths.
  if (auto v = sj::raw_string_list(sj::member(*ws, "includePaths"))) w.include_paths = std::move(*v);
  if (auto v = sj::boolean(sj::member(*ws, "useSystemInc"))) w.set_use_system_inc(*v);
  if (auto v = sj::unsigned_integer(sj::member(*ws, "resolutionTimeout"))) w.resolution_timeout_ms = *v;
  if (auto v = sj::boolean(sj::member(*ws, "usePerl5lib"))) w.set_use_perl5lib(*v);
  // The interpreter the run commands use; the editor's setting only, never
  // a checkout's file. An empty text clears it.
  if (auto v = sj::string(sj::member(*ws, "perlPath"))) {
    // Only a text of length zero clears the path; nothing is trimmed, so the path is kept exactly
    // as sent.
    if (v->empty()) w.perl_path.reset();
    else w.perl_path = std::move(*v);
  }
  if (auto v = sj::string(sj::member(*ws, "perl5libPrecedence"))) {
    if (auto p = config::parse_perl5lib_precedence(*v)) w.perl5lib_precedence = *p;
  }
}

// Must run before the section is applied: it compares the pushed values with the record as it
// stands, and an update made first would hide the differences.
bool critic_settings_changed(const config::ServerConfig& current, const nlohmann::json& section) {
  // Stands in for a missing object, so the lookups below need no null checks; it is static because
  // the references are bound to it.
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json* pc = sj::object_member(section, "perlcritic");
  const nlohmann::json* cr = sj::object_member(section, "critic");
  const nlohmann::json& perlcritic = pc != nullptr ? *pc : kEmpty;
  const nlohmann::json& critic = cr != nullptr ? *cr : kEmpty;

  // Falling back to the current value makes a missing key compare as equal.
  const bool enabled = sj::boolean(sj::member(perlcritic, "enabled")).value_or(current.perlcritic_enabled);
  std::uint8_t severity = current.perlcritic_severity;
  if (auto v = sj::unsigned_integer(sj::member(perlcritic, "severity"))) severity = static_cast<std::uint8_t>(*v);
  const std::optional<std::string> profile = sj::string(sj::member(perlcritic, "profile"));
  const std::optional<std::string> theme = sj::string(sj::member(perlcritic, "theme"));
  std::string critic_profile = current.critic_profile;
  // Any other profile name keeps the current one and so does not count as a change.
  if (auto v = sj::string(sj::member(critic, "profile")); v && (*v == "strict" || *v == "recommended")) {
    critic_profile = *v;
  }
  // Lists are compared element by element, so ["b", "a"] against a current ["a", "b"] is a change.
  const auto include = sj::raw_string_list(sj::member(critic, "include")).value_or(current.critic_include);
  const auto exclude = sj::raw_string_list(sj::member(critic, "exclude")).value_or(current.critic_exclude);

  return enabled != current.perlcritic_enabled || severity != current.perlcritic_severity ||
         profile != current.perlcritic_profile || theme != current.perlcritic_theme ||
         critic_profile != current.critic_profile || include != current.critic_include ||
         exclude != current.critic_exclude;
}

// An absent result and an empty list differ for the callers: the first keeps the current list, the
// second replaces it. Elements that are not texts are dropped before normalising.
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
  // The qualifier is needed because the member function of the same name hides the free one inside
  // the class.
  return lsp::critic_settings_changed(current, *value_);
}

// Gives none when the result is missing or not an array, but a value without sections for an empty
// array. Elements are kept whatever their kind, null included, so index i still belongs to the
// i-th item asked for.
std::optional<JsonSettingsItems> JsonSettingsItems::read(const nlohmann::json* result) {
  if (result == nullptr || !result->is_array()) return std::nullopt;
  JsonSettingsItems out;
  out.sections_.reserve(result->size());
  for (const auto& item : *result) out.sections_.emplace_back(item);
  // Pointers are taken only once all sections are in place, since a growing vector could move its
  // elements and leave them dangling. Moving the vector on return keeps the elements where they
  // are, so the pointers stay valid.
  out.pointers_.reserve(out.sections_.size());
  for (const auto& section : out.sections_) out.pointers_.push_back(&section);
  return out;
}

} // namespace vandrel::lsp
