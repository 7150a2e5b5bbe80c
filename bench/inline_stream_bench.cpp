// Streamed inline completion: the time from the AI service's chunk (a
// loopback mock writes it) to the `$/progress` value the server queues for
// the editor, through libcurl, the event parser, the session and the
// outbound channel. p50 and p99 in microseconds over every chunk.
#include "config/store/config_store.hpp"
#include "ide/inline/local_http_server.hpp"
#include "ide/inline/openai_provider.hpp"
#include "lsp/queued_server.hpp"
#include "server/core.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Both sides use this: the mock sends this many chunks per request, and the benchmark waits for as
// many progress values.
constexpr int kChunks = 20;

void BM_InlineStreamChunkToProgress(benchmark::State& state) {
  std::mutex mu;
  // Element i is when chunk i was sent. The mock's handler fills it while the benchmark thread
  // reads it, so both hold mu.
  std::vector<Clock::time_point> sent;
  vandrel::test::LocalHttpServer mock([&](const vandrel::test::RecordedRequest&, vandrel::test::HttpConnection& c) {
    c.send(vandrel::test::sse_head());
    std::string text;
    for (int i = 0; i < kChunks; ++i) {
      json e = {{"choices", json::array({{{"delta", {{"content", "x"}}},
                                          {"finish_reason", i + 1 == kChunks ? json("stop") : json(nullptr)}}})}};
      {
        std::lock_guard lock(mu);
        // Recorded before the send, so that a progress value cannot arrive ahead of its chunk's
        // time.
        sent.push_back(Clock::now());
      }
      c.send("data: " + e.dump() + "\n\n");
      // The pause keeps chunks from piling up behind one another. It also makes each answer last
      // at least 40 ms, so the iteration time says little about latency.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  vandrel::test::QueuedServer s;
  s.server->core->config()->with_server_config([](vandrel::config::ServerConfig& c) {
    c.ai_completion.enabled = true;
    c.ai_completion.timeout_ms = 10000;
  });
  vandrel::ide::inline_completion::OpenAiProviderSettings settings;
  settings.endpoint = mock.url("/v1/chat/completions");
  settings.model = "m";
  settings.api_key = "k";
  // This limit and the next are set far above the one request at a time made here, so that
  // throttling does not enter the figures.
  settings.max_inflight = 1000;
  settings.rate_limit_rps = 1e6;
  s.server->core->set_ai_backend(std::make_shared<vandrel::ide::inline_completion::OpenAiProvider>(settings));
  s.run(vandrel::test::route_handler("textDocument/didOpen"),
        {{"textDocument", {{"uri", "file:///b.pl"}, {"languageId", "perl"}, {"version", 1}, {"text", "my \n"}}}});
  // The uri and version match the document just opened, and character 3 is the end of "my ".
  const json params = {{"textDocument", {{"uri", "file:///b.pl"}, {"version", 1}}},
                       {"position", {{"line", 0}, {"character", 3}}},
                       {"partialResultToken", "t"}};
  std::vector<double> us;
  for (auto _ : state) {
    {
      std::lock_guard lock(mu);
      // The progress sequence is used directly as an index into this vector, so times from the
      // previous request must be gone.
      sent.clear();
    }
    // Runs on its own thread so that this one can take messages from the channel while the answer
    // is still streaming.
    std::thread request([&] { s.run(vandrel::test::route_handler("textDocument/perlInlineCompletionStream"), params); });
    int received = 0;
    while (received < kChunks) {
      std::optional<vandrel::lsp::OutboundMessage> m;
      // A wait that brings no message within 10 seconds ends the loop, leaving fewer samples
      // instead of a hang.
      if (s.rx->recv_until(Clock::now() + std::chrono::seconds(10), m) != vandrel::base::RecvStatus::Item) break;
      // Taken before the message is inspected, so reading its JSON is not counted.
      const auto now = Clock::now();
      const auto* n = std::get_if<vandrel::lsp::OutboundNotification>(&*m);
      if (!n || n->method != "$/progress") continue;
      const auto seq = (*n->params)["value"]["sequence"].get<std::size_t>();
      std::lock_guard lock(mu);
      if (seq < sent.size()) us.push_back(std::chrono::duration<double, std::micro>(now - sent[seq]).count());
      ++received;
    }
    // The thread uses s and params by reference and must finish before the next iteration clears
    // the times.
    request.join();
  }
  std::sort(us.begin(), us.end());
  // With all 200 samples (10 iterations of 20 chunks), p50 is element 99 and p99 is element 197.
  const auto at = [&](double q) { return us.empty() ? 0.0 : us[static_cast<std::size_t>(q * (us.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["chunks"] = static_cast<double>(us.size());
}
BENCHMARK(BM_InlineStreamChunkToProgress)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
