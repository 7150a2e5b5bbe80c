// Editor settings: defaults and the normalisers (the key-by-key reader is
// tested with the protocol side's settings reader).
#include "config/settings/server_config.hpp"

#include <gtest/gtest.h>


namespace vandrel::config {
namespace {

// These values apply wherever nothing else sets a key, and the project file tests also build on
// them by comparing against default objects. A changed default therefore has to be changed here as
// well.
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
  // The default lies in the middle of the range 1 to 5 to which project files are clamped.
  EXPECT_EQ(c.perlcritic_severity, 3);
  // Unset is a state of its own for this field, the theme and the formatter profile, and differs
  // from an empty string. The project file tests rely on it when they tell a missing formatter
  // profile from an empty one.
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
  // Exact comparison of floating point values works here because 1.0 has an exact binary form.
  EXPECT_EQ(ai.rate_limit_rps, 1.0);
  EXPECT_EQ(ai.max_inflight, 1u);
  EXPECT_TRUE(ai.fallback);
  EXPECT_TRUE(ai.streaming.enabled);
  EXPECT_EQ(ai.streaming.update_debounce_ms, 60u);
}

// Spaces and tabs around the word are trimmed and case is ignored, but the rest must match in
// full: "nativ" and "perl-critic" are refused. A blank text gives no value, just like an unknown
// word, and does not select a default engine.
TEST(Normalizers, CriticEngine) {
  struct Case { const char* text; std::optional<CriticEngine> want; };
  const Case cases[] = {
      {"perlcritic", CriticEngine::External}, {"external", CriticEngine::External}, {"LEGACY", CriticEngine::External},
      {"  Legacy \t", CriticEngine::External}, {"native", CriticEngine::Native}, {" NATIVE ", CriticEngine::Native},
      {"", std::nullopt}, {"   ", std::nullopt}, {"perl-critic", std::nullopt}, {"nativ", std::nullopt},
  };
  // The quotes in the failure text make blank and padded inputs visible.
  for (const auto& c : cases) EXPECT_EQ(parse_critic_engine(c.text), c.want) << '"' << c.text << '"';
}

// The result is the trimmed name in lower case, so " STRICT " comes back as "strict" and callers
// can compare it directly.
TEST(Normalizers, NativeCriticProfile) {
  struct Case { const char* text; std::optional<std::string> want; };
  const Case cases[] = {
      {"strict", "strict"}, {" STRICT ", "strict"}, {"Recommended", "recommended"},
      {"pedantic", std::nullopt}, {"", std::nullopt}, {"strict!", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_native_critic_profile(c.text), c.want) << '"' << c.text << '"';
}

// The accepted words are not those of the critic engine: "external" on its own is valid there but
// gives no value here. Near names also differ in meaning, since "perltidy" selects External and
// "perltidy_compat" selects Compat.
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

// The name must consist of the characters HTTP allows in a field name, which include the
// punctuation in the third case. Outer blanks are trimmed, but an inner space, a colon, a control
// character or a non-ASCII letter rejects the whole name instead of being removed. Unlike the
// words above, the name keeps its case.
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
  // Trimming comes before the check for repeats, so " a", "a" and "a " count as one entry, kept at
  // its first position. The two blank items vanish, and "B" stays beside "b" because case matters
  // here.
  const std::vector<std::string> in{" a", "a", "", "  ", "b", "a ", "B"};
  EXPECT_EQ(normalize_string_list(in), (std::vector<std::string>{"a", "b", "B"}));
}

} // namespace
} // namespace vandrel::config
