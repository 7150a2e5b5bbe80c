// Building the connection's AI completion back end from the settings and
// the API-key variables. Pure except for `LspServer::refresh_ai_backend`,
// which swaps the result into the server's slot (ai_backend.cpp).
#pragma once

#include "config/perl_env/environment.hpp"
#include "config/settings/server_config.hpp"
#include "ide/inline/openai_provider.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::lsp {

// The variable the settings name by default.
inline constexpr std::string_view kDefaultAiApiKeyEnv = "OPENAI_API_KEY";

// The key from the variable the settings name (empty: the default); while
// that is the default, else GEMINI_API_KEY, else GOOGLE_API_KEY: the first
// that is set, valid UTF-8 and not empty, taken unchanged.
std::optional<std::string> find_ai_api_key(const config::Environment& env, std::string_view api_key_env);

// The provider's fixed fields from a settings copy and the key.
ide::inline_completion::OpenAiProviderSettings ai_provider_settings(const config::AiCompletionConfig& ai,
                                                                     std::string api_key);

} // namespace vandrel::lsp
