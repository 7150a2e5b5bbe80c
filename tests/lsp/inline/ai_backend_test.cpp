// The connection's AI back end: where the key comes from, and what a
// refresh leaves in the server's slot and in the log.
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "ide/inline/openai_provider.hpp"
#include "server/features/inline_completion.hpp"
#include "lsp/server/lsp_server.hpp"

namespace {

using namespace vandrel;
using ide::inline_completion::OpenAiProvider;

TEST(AiApiKey, ConfiguredVariableThenGeminiThenGoogle) {
  struct Case {
    const char* name;
    // The transparent comparator std::less<> is part of the map's type and lets a lookup take
    // other string types without building a std::string.
    std::map<std::string, std::string, std::less<>> vars;
    std::string configured;
    // nullopt means that no key may be used at all.
    std::optional<std::string> key;
  };
  // The other two variables are tried only when the configured name is OPENAI_API_KEY or empty.
  // With g and o both set, a missing OPENAI_API_KEY gives g, while a missing MY_KEY gives nothing.
  const Case cases[] = {
      {"the configured variable first",
       {{"MY_KEY", "k1"}, {"GEMINI_API_KEY", "g"}, {"GOOGLE_API_KEY", "o"}}, "MY_KEY", "k1"},
      {"default unset: Gemini", {{"GEMINI_API_KEY", "g"}, {"GOOGLE_API_KEY", "o"}}, "OPENAI_API_KEY", "g"},
      {"a named variable left unset sends no other vendor's key",
       {{"GEMINI_API_KEY", "g"}, {"GOOGLE_API_KEY", "o"}}, "MY_KEY", std::nullopt},
      {"empty counts as missing",
       {{"OPENAI_API_KEY", ""}, {"GEMINI_API_KEY", ""}, {"GOOGLE_API_KEY", "o"}}, "OPENAI_API_KEY", "o"},
      {"invalid UTF-8 counts as missing", {{"OPENAI_API_KEY", "\xff"}, {"GEMINI_API_KEY", "g"}}, "OPENAI_API_KEY", "g"},
      {"taken unchanged", {{"MY_KEY", " k \n"}}, "MY_KEY", " k \n"},
      {"a fallback named is read alone", {{"GEMINI_API_KEY", ""}, {"GOOGLE_API_KEY", "o"}}, "GEMINI_API_KEY",
       std::nullopt},
      {"all three missing or empty", {{"OPENAI_API_KEY", ""}, {"GEMINI_API_KEY", ""}}, "OPENAI_API_KEY", std::nullopt},
      {"an empty configured name is the default", {{"GOOGLE_API_KEY", "o"}}, "", "o"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server::find_ai_api_key(config::Environment(c.vars), c.configured), c.key) << c.name;
}

// Swaps the process-wide default logger for one that writes to a string, and puts the old one back
// at the end of the scope. Tests create it before the code whose lines they want to see.
class LogCapture {
 public:
  LogCapture() : previous_(spdlog::default_logger()) {
    // The sink keeps only a reference to out_, so this logger must not stay the default once the
    // capture is gone.
    auto logger = std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
    logger->set_level(spdlog::level::trace);
    // Level and message only: without a time stamp, whole lines can be compared exactly.
    logger->set_pattern("%l %v");
    spdlog::set_default_logger(logger);
  }
  // The destructor body runs before the members are destroyed, so the logger is switched back
  // while out_ still exists.
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  // Empties the buffer as well, so each check sees only what was logged since the previous call.
  std::string take() {
    std::string t = out_.str();
    out_.str("");
    return t;
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> previous_;
};

config::Environment env(std::map<std::string, std::string, std::less<>> vars) {
  return config::Environment(std::move(vars));
}

std::shared_ptr<lsp::LspServer> make_server() {
  return std::make_shared<lsp::LspServer>(lsp::RuntimeTuning{}, lsp::closed_outbound_sender(), std::nullopt);
}

// Changes the configuration only; the slot keeps its old content until refresh_ai_backend runs.
// The key itself is not set here, just the name of its variable, MY_KEY.
void set_ai(lsp::LspServer& s, bool enabled) {
  s.config->with_server_config([enabled](config::ServerConfig& c) {
    c.ai_completion.enabled = enabled;
    c.ai_completion.endpoint = "https://ai.example/v1/chat/completions";
    c.ai_completion.model = "m-1";
    c.ai_completion.api_key_env = "MY_KEY";
    c.ai_completion.api_key_header = "X-Api-Key";
    c.ai_completion.api_key_prefix = std::nullopt;
    c.ai_completion.max_inflight = 4;
    c.ai_completion.rate_limit_rps = 2.5;
  });
}

TEST(RefreshAiBackend, FillsReplacesAndEmptiesTheSlot) {
  LogCapture log;
  auto s = make_server();
  EXPECT_EQ(s->ai_backend(), nullptr) << "empty until the first refresh";
  const config::Environment with_key = env({{"MY_KEY", "sk-1"}});

  set_ai(*s, true);
  s->refresh_ai_backend(with_key);
  // Holding this pointer keeps the first provider alive after the slot is refilled.
  auto first = s->ai_backend();
  ASSERT_NE(first, nullptr);
  const auto* provider = dynamic_cast<const OpenAiProvider*>(first.get());
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->settings().endpoint, "https://ai.example/v1/chat/completions");
  EXPECT_EQ(provider->settings().model, "m-1");
  EXPECT_EQ(provider->settings().api_key, "sk-1");
  EXPECT_EQ(provider->settings().api_key_header, "X-Api-Key");
  EXPECT_EQ(provider->settings().api_key_prefix, std::nullopt);
  EXPECT_EQ(provider->settings().max_inflight, 4u);
  EXPECT_EQ(provider->settings().rate_limit_rps, 2.5);
  EXPECT_EQ(log.take(),
            "info [vandrel::runtime] AI inline completion backend configured "
            "endpoint=https://ai.example/v1/chat/completions model=m-1\n");

  // Every refresh builds a new provider; a holder keeps the old one usable.
  s->refresh_ai_backend(with_key);
  // As first is still held, its address cannot be reused, so a different pointer really means a
  // new object.
  EXPECT_NE(s->ai_backend(), first);
  // An empty slot would pass the comparison above too, so it is ruled out here.
  EXPECT_NE(s->ai_backend(), nullptr);
  // Drops the line about the second build, so the next check starts from an empty log.
  log.take();

  // Enabled without a key: a warning naming the configured variable.
  s->refresh_ai_backend(env({{"MY_KEY", ""}, {"GEMINI_API_KEY", ""}}));
  // The slot was full before this refresh, so a missing key removes the old provider and does not
  // leave it in use.
  EXPECT_EQ(s->ai_backend(), nullptr);
  EXPECT_EQ(log.take(),
            "warning [vandrel::runtime] AI completion enabled but API key env var is empty or unset env_var=MY_KEY\n");

  // Disabled with a key: emptied, nothing logged.
  s->refresh_ai_backend(with_key);
  // Filled again first, so that the empty slot below can only come from switching AI off.
  ASSERT_NE(s->ai_backend(), nullptr);
  log.take();
  set_ai(*s, false);
  s->refresh_ai_backend(with_key);
  EXPECT_EQ(s->ai_backend(), nullptr);
  EXPECT_EQ(log.take(), "");
}

TEST(RefreshAiBackend, ReadsTheProcessEnvironment) {
  // A variable of this process alone, removed again at the end.
  const std::string name = "VANDREL_TEST_AI_KEY_" + std::to_string(::getpid());
  // The process id makes the name unlikely to exist; the check makes sure that setting and
  // removing it disturbs nothing.
  ASSERT_EQ(std::getenv(name.c_str()), nullptr);
  ::setenv(name.c_str(), "sk-process", 1);
  auto s = make_server();
  set_ai(*s, true);
  // Must follow set_ai, which would put MY_KEY back.
  s->config->with_server_config([&](config::ServerConfig& c) { c.ai_completion.api_key_env = name; });
  // Without an argument the variables come from the process itself, so this has to run between
  // setenv and unsetenv.
  s->refresh_ai_backend();
  ::unsetenv(name.c_str());
  // The variable is already removed here, before any check can leave the test early, and the
  // provider must still hold the key.
  auto backend = s->ai_backend();
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(dynamic_cast<const OpenAiProvider&>(*backend).settings().api_key, "sk-process");
}

TEST(RefreshAiBackend, AnUnusableHeaderNameFallsBackToAuthorization) {
  auto s = make_server();
  set_ai(*s, true);
  // A space is not allowed in an HTTP header name.
  s->config->with_server_config([](config::ServerConfig& c) { c.ai_completion.api_key_header = "Bad Header"; });
  s->refresh_ai_backend(env({{"MY_KEY", "k"}}));
  auto backend = s->ai_backend();
  ASSERT_NE(backend, nullptr);
  // Only the name is replaced: the back end is still built. The cast to a reference throws if the
  // slot holds another type.
  EXPECT_EQ(dynamic_cast<const OpenAiProvider&>(*backend).settings().api_key_header, "Authorization");
}

} // namespace
