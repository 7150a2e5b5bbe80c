// Editor settings: defaults, the normalisers and the key-by-key reader.
#include "config/settings/server_config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vandrel::config {
namespace {

using nlohmann::json;

ServerConfig applied(const char* perl_json) {
  ServerConfig c;
  c.update_from_value(json::parse(perl_json));
  return c;
}

TEST(ServerConfigDefaults, HoldEveryDocumentedValue) {
  const ServerConfig c;
  EXPECT_TRUE(c.inlay_hints_enabled);
  EXPECT_TRUE(c.inlay_hints_parameter_hints);
  EXPECT_TRUE(c.inlay_hints_type_hints);
  EXPECT_FALSE(c.inlay_hints_chained_hints);
  EXPECT_EQ(c.inlay_hints_max_length, 30u);
  EXPECT_TRUE(c.test_runner_enabled);
  EXPECT_EQ(c.test_runner_command, "perl");
  EXPECT_TRUE(c.test_runner_args.empty());
  EXPECT_EQ(c.test_runner_timeout, 60000u);
  EXPECT_FALSE(c.telemetry_enabled);
  EXPECT_FALSE(c.next_edit_enabled);
  EXPECT_TRUE(c.perlcritic_enabled);
  EXPECT_EQ(c.perlcritic_severity, 3);
  EXPECT_FALSE(c.perlcritic_profile);
  EXPECT_FALSE(c.perlcritic_theme);
  EXPECT_EQ(c.critic_engine, CriticEngine::Native);
  EXPECT_EQ(c.critic_profile, "recommended");
  EXPECT_TRUE(c.critic_include.empty());
  EXPECT_TRUE(c.critic_exclude.empty());
  EXPECT_TRUE(c.formatting_enabled);
  EXPECT_EQ(c.formatting_engine, FormatterMode::Native);
  EXPECT_FALSE(c.formatting_profile);
  EXPECT_EQ(c.formatting_maximum_line_length, 80u);
  EXPECT_EQ(c.formatting_indent_columns, 4u);
  EXPECT_FALSE(c.formatting_tabs);
  EXPECT_FALSE(c.formatting_opening_brace_on_new_line);
  EXPECT_TRUE(c.formatting_cuddled_else);
  EXPECT_TRUE(c.formatting_space_after_keyword);
  EXPECT_FALSE(c.formatting_add_trailing_commas);
  EXPECT_TRUE(c.formatting_vertical_alignment);
  EXPECT_EQ(c.formatting_block_comment_indentation, 0u);
  EXPECT_TRUE(c.formatting_extra_args.empty());
  EXPECT_EQ(c.formatting_timeout_secs, 10u);
  const AiCompletionConfig& ai = c.ai_completion;
  EXPECT_FALSE(ai.enabled);
  EXPECT_EQ(ai.provider, "openai_compat");
  EXPECT_EQ(ai.endpoint, "");
  EXPECT_EQ(ai.model, "gpt-4o-mini");
  EXPECT_EQ(ai.api_key_env, "OPENAI_API_KEY");
  EXPECT_EQ(ai.api_key_header, "Authorization");
  EXPECT_EQ(ai.api_key_prefix, "Bearer");
  EXPECT_EQ(ai.timeout_ms, 1800u);
  EXPECT_EQ(ai.max_output_tokens, 64u);
  EXPECT_EQ(ai.rate_limit_rps, 1.0);
  EXPECT_EQ(ai.max_inflight, 1u);
  EXPECT_TRUE(ai.fallback);
  EXPECT_TRUE(ai.streaming.enabled);
  EXPECT_EQ(ai.streaming.update_debounce_ms, 60u);
}

TEST(Normalizers, CriticEngine) {
  struct Case { const char* text; std::optional<CriticEngine> want; };
  const Case cases[] = {
      {"perlcritic", CriticEngine::External}, {"external", CriticEngine::External}, {"LEGACY", CriticEngine::External},
      {"  Legacy \t", CriticEngine::External}, {"native", CriticEngine::Native}, {" NATIVE ", CriticEngine::Native},
      {"", std::nullopt}, {"   ", std::nullopt}, {"perl-critic", std::nullopt}, {"nativ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_critic_engine(c.text), c.want) << '"' << c.text << '"';
}

TEST(Normalizers, NativeCriticProfile) {
  struct Case { const char* text; std::optional<std::string> want; };
  const Case cases[] = {
      {"strict", "strict"}, {" STRICT ", "strict"}, {"Recommended", "recommended"},
      {"pedantic", std::nullopt}, {"", std::nullopt}, {"strict!", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_native_critic_profile(c.text), c.want) << '"' << c.text << '"';
}

TEST(Normalizers, FormatterMode) {
  struct Case { const char* text; std::optional<FormatterMode> want; };
  const Case cases[] = {
      {"native", FormatterMode::Native},
      {"compat", FormatterMode::Compat},
      {" Perltidy_Compat ", FormatterMode::Compat},
      {"perltidy", FormatterMode::External},
      {"external_perltidy", FormatterMode::External},
      {"EXTERNAL-LEGACY", FormatterMode::External},
      {"off", FormatterMode::Off},
      {"None", FormatterMode::Off},
      {"disabled", FormatterMode::Off},
      {"external", std::nullopt},
      {"tidy", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_formatter_mode(c.text), c.want) << '"' << c.text << '"';
}

TEST(Normalizers, ApiKeyHeader) {
  struct Case { const char* text; std::optional<std::string> want; };
  const Case cases[] = {
      {"X-Api-Key", "X-Api-Key"}, {"  x-goog-api-key ", "x-goog-api-key"}, {"!#$%&'*+-.^_`|~09az", "!#$%&'*+-.^_`|~09az"},
      {"X Api Key", std::nullopt}, {"", std::nullopt}, {"X-Key:", std::nullopt}, {"Clé", std::nullopt},
      {"X-\x01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_ai_api_key_header(c.text), c.want) << '"' << c.text << '"';
}

TEST(Normalizers, StringListTrimsDropsBlanksAndRepeats) {
  const std::vector<std::string> in{" a", "a", "", "  ", "b", "a ", "B"};
  EXPECT_EQ(normalize_string_list(in), (std::vector<std::string>{"a", "b", "B"}));
  const json arr = json::parse(R"([" a", "a", "", 5, "b"])");
  EXPECT_EQ(string_array(&arr), (std::vector<std::string>{"a", "b"}));
  const json not_array = "a";
  EXPECT_FALSE(string_array(&not_array));
  EXPECT_FALSE(string_array(nullptr));
}

TEST(ServerConfigUpdate, ValuesOfTheWrongShapeChangeNothing) {
  const ServerConfig defaults;
  const char* cases[] = {
      "null", "[]", "\"perl\"", "{}",
      R"({"inlayHints": true})",
      R"({"inlayHints": {"enabled": "false", "maxLength": "40"}})",
      R"({"InlayHints": {"enabled": false}})",
      R"({"perlcritic": {"severity": 4.0}})",
      R"({"perlcritic": {"severity": -2}})",
      R"({"formatting": {"maximumLineLength": "120", "engine": "external", "tabs": 1}})",
      R"({"critic": {"engine": "", "profile": "pedantic", "include": "one"}})",
      R"({"aiCompletion": {"apiKeyHeader": "X Key", "rateLimitRps": "2", "enabled": null}})",
      R"({"aiCompletion": {"streaming": true}})",
      R"({"testRunner": {"args": "-v", "timeout": 1e3}})",
  };
  for (const char* text : cases) EXPECT_EQ(applied(text), defaults) << text;
}

TEST(ServerConfigUpdate, AcceptedValues) {
  ServerConfig c = applied(R"({
    "inlayHints": {"enabled": false, "chainedHints": true, "maxLength": 12},
    "testRunner": {"command": "", "args": [1, " -v ", null, "-v"], "timeout": 5},
    "telemetry": {"enabled": true}, "nextEdit": {"enabled": true},
    "perlcritic": {"severity": 4, "profile": "  /p/.perlcriticrc  ", "theme": "core"},
    "critic": {"engine": "LEGACY", "profile": " STRICT ", "include": [" a", "a", "", 5, "b"], "exclude": []},
    "formatting": {"engine": " Perltidy_Compat ", "maximumLineLength": 120, "indentColumns": 0,
                   "blockCommentIndentation": 2, "extraArgs": ["--x ", 3], "timeoutSecs": 0, "profile": " p "},
    "aiCompletion": {"enabled": true, "endpoint": " https://x ", "apiKeyHeader": "X-Api-Key",
                     "apiKeyPrefix": "  Token ", "rateLimitRps": 0.5, "maxOutputTokens": 4294967360,
                     "maxInflight": 3, "streaming": {"enabled": false, "updateDebounceMs": 5}}
  })");
  EXPECT_FALSE(c.inlay_hints_enabled);
  EXPECT_TRUE(c.inlay_hints_chained_hints);
  EXPECT_EQ(c.inlay_hints_max_length, 12u);
  EXPECT_EQ(c.test_runner_command, "");
  EXPECT_EQ(c.test_runner_args, (std::vector<std::string>{" -v ", "-v"}));
  EXPECT_EQ(c.test_runner_timeout, 5u);
  EXPECT_TRUE(c.telemetry_enabled);
  EXPECT_TRUE(c.next_edit_enabled);
  EXPECT_EQ(c.perlcritic_severity, 4);
  EXPECT_EQ(c.perlcritic_profile, "/p/.perlcriticrc");
  EXPECT_EQ(c.perlcritic_theme, "core");
  EXPECT_EQ(c.critic_engine, CriticEngine::External);
  EXPECT_EQ(c.critic_profile, "strict");
  EXPECT_EQ(c.critic_include, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(c.critic_exclude.empty());
  EXPECT_EQ(c.formatting_engine, FormatterMode::Compat);
  EXPECT_EQ(c.formatting_maximum_line_length, 120u);
  EXPECT_EQ(c.formatting_indent_columns, 0u);
  EXPECT_EQ(c.formatting_block_comment_indentation, 2u);
  EXPECT_EQ(c.formatting_extra_args, (std::vector<std::string>{"--x "}));
  EXPECT_EQ(c.formatting_timeout_secs, 0u);
  EXPECT_EQ(c.formatting_profile, "p");
  EXPECT_TRUE(c.ai_completion.enabled);
  EXPECT_EQ(c.ai_completion.endpoint, " https://x ");
  EXPECT_EQ(c.ai_completion.api_key_header, "X-Api-Key");
  EXPECT_EQ(c.ai_completion.api_key_prefix, "Token");
  EXPECT_EQ(c.ai_completion.rate_limit_rps, 0.5);
  EXPECT_EQ(c.ai_completion.max_output_tokens, 64u); // low 32 bits of 2^32 + 64
  EXPECT_EQ(c.ai_completion.max_inflight, 3u);
  EXPECT_FALSE(c.ai_completion.streaming.enabled);
  EXPECT_EQ(c.ai_completion.streaming.update_debounce_ms, 5u);
}

TEST(ServerConfigUpdate, CriticSeverityIsClamped) {
  struct Case { const char* value; int want; };
  const Case cases[] = {{"0", 1}, {"1", 1}, {"4", 4}, {"5", 5}, {"9", 5}, {"300", 5}, {"4.0", 3}, {"-2", 3}, {"\"4\"", 3}};
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"perlcritic": {"severity": )") + c.value + "}}";
    EXPECT_EQ(applied(text.c_str()).perlcritic_severity, c.want) << c.value;
  }
}

TEST(ServerConfigUpdate, BlankTextsMakeOptionalFieldsAbsent) {
  ServerConfig c = applied(R"({"perlcritic": {"profile": "x", "theme": "y"}, "formatting": {"profile": "z"}})");
  c.update_from_value(json::parse(R"({"perlcritic": {"profile": "   ", "theme": ""}, "formatting": {"profile": " "}})"));
  EXPECT_FALSE(c.perlcritic_profile);
  EXPECT_FALSE(c.perlcritic_theme);
  EXPECT_FALSE(c.formatting_profile);
}

TEST(ServerConfigUpdate, ApiKeyPrefix) {
  struct Case { const char* value; std::optional<std::string> want; };
  const Case cases[] = {
      {"null", std::nullopt}, {"\"\"", std::nullopt}, {"\"   \"", std::nullopt}, {"\" Token \"", "Token"},
      {"\"Bad\\tPrefix\"", "Bearer"}, {"\"Del\\u007f\"", "Bearer"}, {"5", "Bearer"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"aiCompletion": {"apiKeyPrefix": )") + c.value + "}}";
    EXPECT_EQ(applied(text.c_str()).ai_completion.api_key_prefix, c.want) << c.value;
  }
}

// Rates, output limits and in-flight counts that would stall the back end
// are refused; the previous value stays.
TEST(ServerConfigUpdate, RatesLimitsAndInflightMustBePositive) {
  struct Case { const char* settings; double rps; std::uint32_t tokens; std::uint32_t inflight; };
  const Case cases[] = {
      {R"({"rateLimitRps": 2})", 2.0, 64, 1},
      {R"({"rateLimitRps": -1})", 1.0, 64, 1},
      {R"({"rateLimitRps": 0})", 1.0, 64, 1},
      {R"({"rateLimitRps": 0.0})", 1.0, 64, 1},
      {R"({"maxOutputTokens": 0, "maxInflight": 0})", 1.0, 64, 1},
      {R"({"maxOutputTokens": 4294967296, "maxInflight": 4294967296})", 1.0, 64, 1},
      {R"({"maxOutputTokens": 128, "maxInflight": 4})", 1.0, 128, 4},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"aiCompletion": )") + c.settings + "}";
    const ServerConfig s = applied(text.c_str());
    EXPECT_EQ(s.ai_completion.rate_limit_rps, c.rps) << c.settings;
    EXPECT_EQ(s.ai_completion.max_output_tokens, c.tokens) << c.settings;
    EXPECT_EQ(s.ai_completion.max_inflight, c.inflight) << c.settings;
  }
  EXPECT_FALSE(is_positive_finite(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(is_positive_finite(std::nan("")));
}

TEST(ServerConfigUpdate, LaterSettingsKeepEarlierKeys) {
  ServerConfig c = applied(R"({"formatting": {"tabs": true}, "critic": {"include": ["a"]}})");
  c.update_from_value(json::parse(R"({"formatting": {"cuddledElse": false}})"));
  EXPECT_TRUE(c.formatting_tabs);
  EXPECT_FALSE(c.formatting_cuddled_else);
  EXPECT_EQ(c.critic_include, (std::vector<std::string>{"a"}));
}

} // namespace
} // namespace vandrel::config
