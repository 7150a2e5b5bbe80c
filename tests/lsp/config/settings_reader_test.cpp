// The editor's settings read into the records: the key-by-key reader of the
// `perl` object and of its `workspace` object.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "config/settings/server_config.hpp"
#include "config/settings/workspace_config.hpp"
#include "lsp/config/settings_reader.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;
using config::AiCompletionConfig;
using config::CriticEngine;
using config::FormatterMode;
using config::is_positive_finite;
using config::Perl5libPrecedence;
using config::ServerConfig;
using config::WorkspaceConfig;
using Strings = std::vector<std::string>;

// Feeds JSON text through the settings reader and compares the resulting records field by field.
// The two helpers parse the text, apply it to a freshly built record and return that record, so a
// field the text leaves alone still holds its default and a refused value shows up as "equal to
// the defaults". Tests about what survives from earlier settings call update_from_value
// themselves, twice on one record or on a record prepared by hand. The last test reaches the same
// reader through the section and item wrappers.
ServerConfig applied(const char* perl_json) {
  ServerConfig c;
  update_from_value(c, json::parse(perl_json));
  return c;
}

// The text is the whole `perl` object, so workspace keys must sit inside its `workspace` member to
// have an effect.
WorkspaceConfig applied_workspace(const char* perl_json) {
  WorkspaceConfig w;
  update_from_value(w, json::parse(perl_json));
  return w;
}

TEST(SettingsReader, StringArrayTrimsDropsBlanksAndRepeats) {
  // Trimming comes before the comparison for repeats: " a" becomes "a", so the second "a" is a
  // repeat. The empty text and the number 5 are dropped without spoiling the rest of the list.
  const json arr = json::parse(R"([" a", "a", "", 5, "b"])");
  EXPECT_EQ(string_array(&arr), (std::vector<std::string>{"a", "b"}));
  // A value that is not an array, or no value at all, gives no list rather than an empty one, so a
  // caller can tell "not set" from "set to nothing".
  const json not_array = "a";
  EXPECT_FALSE(string_array(&not_array));
  EXPECT_FALSE(string_array(nullptr));
}

TEST(ServerConfigUpdate, ValuesOfTheWrongShapeChangeNothing) {
  const ServerConfig defaults;
  // Each text holds a near miss: a scalar where an object belongs, a quoted number or boolean, a
  // key in the wrong case, a number written as a float. JSON parses 4.0 and 1e3 as floating point,
  // so they are not accepted as integers even though their values are whole.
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
  // The whole record is compared, so a case also fails when a value lands in a field other than
  // the one it names.
  for (const char* text : cases) EXPECT_EQ(applied(text), defaults) << text;
}

TEST(ServerConfigUpdate, AcceptedValues) {
  // Texts are not treated alike. Test runner and formatter arguments and the endpoint keep their
  // blanks, while profiles, the key prefix and the critic's include list are trimmed. A change to
  // one key's trimming must not spread to the others.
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
  // An empty command is stored as given; it does not bring back the default.
  EXPECT_EQ(c.test_runner_command, "");
  // The number and the null are dropped, but " -v " and "-v" both stay: arguments are neither
  // trimmed nor checked for repeats, unlike critic.include below.
  EXPECT_EQ(c.test_runner_args, (std::vector<std::string>{" -v ", "-v"}));
  EXPECT_EQ(c.test_runner_timeout, 5u);
  EXPECT_TRUE(c.telemetry_enabled);
  EXPECT_TRUE(c.next_edit_enabled);
  EXPECT_EQ(c.perlcritic_severity, 4);
  EXPECT_EQ(c.perlcritic_profile, "/p/.perlcriticrc");
  EXPECT_EQ(c.perlcritic_theme, "core");
  // Engine words match without regard to case, and "legacy" is another word for the external
  // engine.
  EXPECT_EQ(c.critic_engine, CriticEngine::External);
  EXPECT_EQ(c.critic_profile, "strict");
  EXPECT_EQ(c.critic_include, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(c.critic_exclude.empty());
  EXPECT_EQ(c.formatting_engine, FormatterMode::Compat);
  EXPECT_EQ(c.formatting_maximum_line_length, 120u);
  // Zero is a valid value here and for the formatter's timeout, unlike the AI limits, which refuse
  // it.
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
  // Whole numbers from zero up are pulled into 1 to 5, so 0 gives 1 and 300 gives 5. A negative
  // number, a float or a quoted number is refused instead, which leaves the default 3; -2
  // therefore does not become 1.
  const Case cases[] = {{"0", 1}, {"1", 1}, {"4", 4}, {"5", 5}, {"9", 5}, {"300", 5}, {"4.0", 3}, {"-2", 3}, {"\"4\"", 3}};
  for (const auto& c : cases) {
    // The value is spliced in as raw JSON, so one table can hold numbers and quoted strings; the
    // two closing braces end the inner and the outer object.
    const std::string text = std::string(R"({"perlcritic": {"severity": )") + c.value + "}}";
    EXPECT_EQ(applied(text.c_str()).perlcritic_severity, c.want) << c.value;
  }
}

TEST(ServerConfigUpdate, BlankTextsMakeOptionalFieldsAbsent) {
  // The fields must be filled first: the second update then shows that a blank text clears a
  // value, where a value of the wrong type would have left it in place.
  ServerConfig c = applied(R"({"perlcritic": {"profile": "x", "theme": "y"}, "formatting": {"profile": "z"}})");
  update_from_value(c, json::parse(R"({"perlcritic": {"profile": "   ", "theme": ""}, "formatting": {"profile": " "}})"));
  EXPECT_FALSE(c.perlcritic_profile);
  EXPECT_FALSE(c.perlcritic_theme);
  EXPECT_FALSE(c.formatting_profile);
}

TEST(ServerConfigUpdate, ApiKeyPrefix) {
  struct Case { const char* value; std::optional<std::string> want; };
  // Null and blank texts mean "send no prefix", so the field becomes absent. A text with a control
  // character inside (tab, DEL) or a value that is not a string is refused, and the default
  // "Bearer" stays.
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
  // 4294967296 is 2^32, whose low 32 bits are zero, so the check for a positive value has to
  // follow the narrowing to 32 bits. Checked before it, the number would pass and then be stored
  // as 0.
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
  // JSON has no way to write infinity or NaN, so the predicate is called directly for them.
  EXPECT_FALSE(is_positive_finite(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(is_positive_finite(std::nan("")));
}

TEST(ServerConfigUpdate, LaterSettingsKeepEarlierKeys) {
  ServerConfig c = applied(R"({"formatting": {"tabs": true}, "critic": {"include": ["a"]}})");
  // The second text names the same `formatting` object but not its `tabs` key, which shows that
  // objects are merged key by key and not replaced whole.
  update_from_value(c, json::parse(R"({"formatting": {"cuddledElse": false}})"));
  EXPECT_TRUE(c.formatting_tabs);
  EXPECT_FALSE(c.formatting_cuddled_else);
  EXPECT_EQ(c.critic_include, (std::vector<std::string>{"a"}));
}

TEST(WorkspaceConfigUpdate, ReadsOnlyTheWorkspaceObject) {
  const WorkspaceConfig defaults;
  // The precedence word must match exactly, with no trimming or case folding, unlike the critic
  // and formatter engines. A list of include paths outside `workspace` is ignored.
  const char* unchanged[] = {
      "null", "{}", R"({"workspace": true})", R"({"includePaths": ["x"]})",
      R"({"workspace": {"resolutionTimeout": -5}})", R"({"workspace": {"resolutionTimeout": 12.5}})",
      R"({"workspace": {"perl5libPrecedence": "Append"}})", R"({"workspace": {"perl5libPrecedence": " append"}})",
      R"({"workspace": {"useSystemInc": "true", "usePerl5lib": 0, "includePaths": "lib"}})",
  };
  for (const char* text : unchanged) EXPECT_EQ(applied_workspace(text), defaults) << text;

  const WorkspaceConfig w = applied_workspace(R"({"workspace": {"includePaths": ["src", 3, " lib ", ""],
      "useSystemInc": true, "resolutionTimeout": 0, "usePerl5lib": false, "perl5libPrecedence": "append"}})");
  // Include paths lose their non-string entries but keep blanks and even the empty text, so
  // string_array's trimming must not be used for them.
  EXPECT_EQ(w.include_paths, (Strings{"src", " lib ", ""}));
  EXPECT_TRUE(w.use_system_inc);
  EXPECT_EQ(w.resolution_timeout_ms, 0u);
  EXPECT_FALSE(w.use_perl5lib);
  EXPECT_EQ(w.perl5lib_precedence, Perl5libPrecedence::Append);
  // A list without a single string still counts as a list: it replaces the default paths with
  // none.
  EXPECT_EQ(applied_workspace(R"({"workspace": {"includePaths": [1, null]}})").include_paths, Strings{});
}

TEST(WorkspaceConfigUpdate, OnlyAChangedSwitchDropsTheProbeCache) {
  struct Case { const char* settings; bool cache_kept; };
  // What counts is whether the value differs from the one held, not whether the key is present:
  // usePerl5lib set to true equals the default, so the cache stays. Paths, timeout and precedence
  // leave the cache alone.
  const Case cases[] = {
      {R"({"workspace": {"useSystemInc": true}})", true},   // same value
      {R"({"workspace": {"useSystemInc": false}})", false},
      {R"({"workspace": {"usePerl5lib": true}})", true},
      {R"({"workspace": {"usePerl5lib": false}})", false},
      {R"({"workspace": {"includePaths": ["x"], "resolutionTimeout": 9, "perl5libPrecedence": "append"}})", true},
  };
  for (const auto& c : cases) {
    WorkspaceConfig w;
    // Set before the update so that the first case repeats the held value and the second changes
    // it.
    w.use_system_inc = true;
    w.system_inc_cache = Strings{"/usr/lib/perl5"};
    update_from_value(w, json::parse(c.settings));
    EXPECT_EQ(w.system_inc_cache.has_value(), c.cache_kept) << c.settings;
  }
}

TEST(SettingsReader, SectionAndAnswerItemsViewTheClientsJson) {
  const json pushed = json::parse(R"({"inlayHints": {"maxLength": 9}, "workspace": {"includePaths": ["A"]}})");
  const JsonSettingsSection section(pushed);
  ServerConfig s;
  WorkspaceConfig w;
  section.update(s);
  section.update(w);
  EXPECT_EQ(s.inlay_hints_max_length, 9u);
  EXPECT_EQ(w.include_paths, Strings{"A"});
  // The pushed section has no critic keys, so it reports no critic change for the record it has
  // just updated.
  EXPECT_FALSE(section.critic_settings_changed(s));

  const json answer = json::parse(R"([{"workspace": {"resolutionTimeout": 7}}, null, 3])");
  const auto items = JsonSettingsItems::read(&answer);
  ASSERT_TRUE(items);
  // Null and 3 still get an item each, so an item's index equals its place in the editor's answer.
  ASSERT_EQ(items->items().size(), 3u);
  WorkspaceConfig first;
  items->items()[0]->update(first);
  EXPECT_EQ(first.resolution_timeout_ms, 7u);
  // One record takes both odd items in turn; had either changed a field, the comparison with the
  // defaults would fail.
  WorkspaceConfig odd;
  items->items()[1]->update(odd);
  items->items()[2]->update(odd);
  EXPECT_EQ(odd, WorkspaceConfig{});

  // An answer that is not an array, or no answer, yields no items object, as distinct from one
  // with an empty list.
  const json object = json::object();
  EXPECT_FALSE(JsonSettingsItems::read(&object));
  EXPECT_FALSE(JsonSettingsItems::read(nullptr));
}

} // namespace
} // namespace vandrel::lsp
