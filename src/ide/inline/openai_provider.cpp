// One exchange: admission, prompt, body, POST, then the event stream read
// event by event, each text delta handed to the caller as the whole text so
// far. A stop from the caller or a done chunk ends it without reading on.
#include "ide/inline/openai_provider.hpp"

#include <spdlog/spdlog.h>

#include "ide/inline/exchange.hpp"
#include "ide/inline/http_post.hpp"
#include "ide/inline/sse_parser.hpp"

namespace vandrel::ide::inline_completion {

namespace {

OpenAiProvider::Clock or_steady(OpenAiProvider::Clock clock) {
  if (clock) return clock;
  return [] { return TokenBucket::Clock::now(); };
}

} // namespace

OpenAiProvider::OpenAiProvider(OpenAiProviderSettings settings, Clock clock)
    : settings_(std::move(settings)),
      clock_(or_steady(std::move(clock))),
      bucket_(static_cast<double>(settings_.max_inflight), settings_.rate_limit_rps, clock_()) {}

bool OpenAiProvider::admit() const {
  const auto now = clock_();
  std::lock_guard lock(bucket_mu_);
  return bucket_.try_take(now);
}

StreamResult OpenAiProvider::stream(const BackendRequest& request, const ChunkCallback& on_chunk) const {
  if (!admit()) return base::Err(BackendError::rate_limited());
  const std::string system = system_text(request.context);
  const std::string user = user_text(request.context);
  HttpPostRequest post;
  post.url = settings_.endpoint;
  post.body = request_body(endpoint_style(settings_.endpoint), settings_.model, request.max_output_tokens, system, user);
  post.timeout_ms = request.timeout_ms;
  if (key_has_control_bytes(settings_.api_key)) return base::Err(BackendError::auth(std::string(kUnsupportedKeyText)));
  const std::string& header = settings_.api_key_header.empty() ? std::string("Authorization") : settings_.api_key_header;
  post.headers.emplace_back(header, key_header_value(settings_.api_key_prefix, settings_.api_key));
  post.headers.emplace_back("Content-Type", "application/json");
  if (!key_may_travel_to(settings_.endpoint)) {
    if (!clear_text_warned_.exchange(true))
      spdlog::warn("[vandrel::runtime] AI completion refuses to send the key in clear text to endpoint={}; use "
                   "https or a loopback address",
                   settings_.endpoint);
    return base::Err(BackendError::transport("refused: the key would travel in clear text to " + settings_.endpoint));
  }

  SseParser parser;
  std::string accumulated;
  bool ended = false; // a done chunk went out or the caller asked to stop
  // Handles every event complete so far; false once nothing more is to be read.
  auto drain = [&]() {
    while (auto event = parser.next()) {
      auto delta = read_event_delta(event->data);
      if (!delta) continue;
      accumulated += delta->text;
      const bool stop = on_chunk(BackendChunk{accumulated, delta->done});
      if (delta->done || stop) {
        ended = true;
        return false;
      }
    }
    return !parser.finished() && !parser.error();
  };

  const HttpPostOutcome outcome = http_post_streaming(post, [&](std::string_view bytes) {
    parser.push(bytes);
    return drain();
  });
  if (ended) return std::monostate{};
  switch (outcome.kind) {
    case HttpPostOutcome::Kind::CallFailed: return base::Err(classify_call_failure(outcome.failure, outcome.status));
    case HttpPostOutcome::Kind::ReadFailed:
    case HttpPostOutcome::Kind::Unavailable: return base::Err(BackendError::transport(outcome.failure));
    case HttpPostOutcome::Kind::Completed:
    case HttpPostOutcome::Kind::Stopped: break;
  }
  if (!parser.finished() && !parser.error()) {
    parser.end_of_body();
    drain();
    if (ended) return std::monostate{};
  }
  if (parser.error()) return base::Err(BackendError::transport(*parser.error()));
  if (!accumulated.empty()) on_chunk(BackendChunk{accumulated, true});
  return std::monostate{};
}

} // namespace vandrel::ide::inline_completion
