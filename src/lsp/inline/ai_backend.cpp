// The back end: rebuilt from a copy of the settings at `initialize` and
// after pushed settings, and kept by the core, whose slot is locked only to
// swap or copy the reference, so a refresh never waits for an exchange and
// a reader never sees a half-built provider.
#include "lsp/inline/ai_backend.hpp"

#include <utility>

#include <spdlog/spdlog.h>

#include "config/settings/normalizers.hpp"
#include "ide/inline/http_post.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

std::optional<std::string> find_ai_api_key(const config::Environment& env, std::string_view api_key_env) {
  const std::string_view named = api_key_env.empty() ? kDefaultAiApiKeyEnv : api_key_env;
  if (auto value = env.set_value(named)) return std::string(*value);
  // Another vendor's key goes only where the user named no variable of
  // their own: one who did and left it unset sends nothing.
  if (named != kDefaultAiApiKeyEnv) return std::nullopt;
  for (std::string_view name : {std::string_view("GEMINI_API_KEY"), std::string_view("GOOGLE_API_KEY")})
    if (auto value = env.set_value(name)) return std::string(*value);
  return std::nullopt;
}

ide::inline_completion::OpenAiProviderSettings ai_provider_settings(const config::AiCompletionConfig& ai,
                                                                     std::string api_key) {
  ide::inline_completion::OpenAiProviderSettings s;
  s.endpoint = ai.endpoint;
  s.model = ai.model;
  s.api_key = std::move(api_key);
  s.api_key_header = config::normalize_ai_api_key_header(ai.api_key_header).value_or("Authorization");
  s.api_key_prefix = ai.api_key_prefix;
  s.max_inflight = ai.max_inflight;
  s.rate_limit_rps = ai.rate_limit_rps;
  return s;
}

void LspServer::refresh_ai_backend() { refresh_ai_backend(config::Environment::from_process()); }

void LspServer::refresh_ai_backend(const config::Environment& env) {
  const config::AiCompletionConfig ai = config->ai_completion_config();
  std::shared_ptr<ide::inline_completion::InlineCompletionBackend> built;
  if (ai.enabled) {
    if (auto missing = ide::inline_completion::http_library_failure()) spdlog::warn("[vandrel::runtime] {}", *missing);
    if (auto key = find_ai_api_key(env, ai.api_key_env)) {
      built = std::make_shared<ide::inline_completion::OpenAiProvider>(ai_provider_settings(ai, std::move(*key)));
    } else {
      spdlog::warn("[vandrel::runtime] AI completion enabled but API key env var is empty or unset env_var={}",
                   ai.api_key_env);
    }
  }
  // Every refresh builds a fresh provider, so its rate limiter starts full.
  core->set_ai_backend(built);
  if (built) spdlog::info("[vandrel::runtime] AI inline completion backend configured endpoint={} model={}", ai.endpoint,
                          ai.model);
}

} // namespace vandrel::lsp
