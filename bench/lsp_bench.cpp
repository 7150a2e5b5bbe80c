// Server runtime throughput and latency: small requests through the whole
// reader -> serving loop -> scheduler -> router -> writer path, and the
// latency of a no-op read while mutations flood the scheduler.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/runtime/scheduler.hpp"
#include "lsp/runtime/serving.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/transport/framing.hpp"
#include "lsp/transport/reader_thread.hpp"

namespace {

using namespace vandrel;
using nlohmann::json;

// Feeds the reader from memory, so no pipe or file cost enters the figures. It never reports an
// error; once the data is used up, each read returns 0.
class MemorySource : public lsp::ByteSource {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  base::Result<std::size_t, std::string> read(char* buffer, std::size_t size) override {
    // With 10 bytes of data and a 4-byte buffer, successive reads return 4, 4, 2 and then 0.
    auto n = std::min(size, data_.size() - pos_);
    data_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

// Discards what it is given and adds up the sizes. The sink itself is moved into the writer, so
// the total lives with the caller and must outlive it.
class CountingSink : public lsp::ByteSink {
 public:
  explicit CountingSink(std::atomic<std::size_t>& bytes) : bytes_(bytes) {}
  bool write_all(std::string_view b) override {
    bytes_ += b.size();
    return true;
  }
  bool flush() override { return true; }

 private:
  std::atomic<std::size_t>& bytes_;
};

std::string framed(const json& m) { return lsp::frame(m.dump()); }

// Warnings of the runtime would otherwise interleave with the results.
const bool quiet = [] {
  spdlog::set_level(spdlog::level::err);
  return true;
}();

// Small requests (hover-sized, answered by the router) end to end.
void BM_SmallRequestsThroughPipeline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string input = framed({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", json::object()}}) +
                      framed({{"jsonrpc", "2.0"}, {"method", "initialized"}});
  // Ids start at 1 because initialize took 0. For n = 10000 the input holds 10,002 messages,
  // 10,001 of them with an id.
  for (int i = 1; i <= n; ++i)
    input += framed({{"jsonrpc", "2.0"},
                     {"id", i},
                     {"method", "textDocument/hover"},
                     {"params", {{"textDocument", {{"uri", "file:///a.pl"}}}, {"position", {{"line", i}, {"character", 1}}}}}});
  // Atomic because the writer adds to it from its own thread. It is declared outside the loop and
  // sums over all iterations.
  std::atomic<std::size_t> bytes{0};
  for (auto _ : state) {
    auto [out_tx, out_rx] = base::unbounded_channel<lsp::OutboundMessage>();
    auto writer = lsp::spawn_writer(std::move(out_rx), std::make_unique<CountingSink>(bytes));
    auto server = std::make_shared<lsp::LspServer>(lsp::RuntimeTuning{}, lsp::OutboundSender(std::move(out_tx)),
                                                   std::move(writer));
    auto [in_tx, in_rx] = base::bounded_channel<lsp::JsonRpcRequest>(lsp::kInboundCapacity);
    // The source gets its own copy of the input, since reading uses it up and each iteration needs
    // the whole stream again.
    auto reader = lsp::spawn_reader_thread(std::make_unique<MemorySource>(input), std::move(in_tx));
    lsp::serve_async(server, std::move(in_rx));
    server.reset(); // every answer written
    reader.join();
  }
  // The requests plus initialize; the initialized notification has no id and is not counted.
  state.SetItemsProcessed(state.iterations() * (n + 1));
  // Not multiplied by the iterations, as the count already covers them all.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes.load()));
}
// Real time, because much of the work runs on threads other than the one being timed.
BENCHMARK(BM_SmallRequestsThroughPipeline)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One no-op read queued behind a burst of mutations: the time until its
// answer is queued for the writer.
void BM_NoOpReadLatencyUnderMutationFlood(benchmark::State& state) {
  const int flood = static_cast<int>(state.range(0));
  auto [out_tx, out_rx] = base::unbounded_channel<lsp::OutboundMessage>();
  auto server = std::make_shared<lsp::LspServer>(lsp::RuntimeTuning{}, lsp::OutboundSender(std::move(out_tx)), std::nullopt);
  lsp::Scheduler scheduler(server);
  lsp::JsonRpcRequest init;
  init.id = lsp::JsonRpcId(std::int64_t{0});
  init.method = "initialize";
  scheduler.send_mutation(init);
  // Takes the answer to initialize off the channel; left there, the first timed receive would
  // return it instead of the read's answer.
  out_rx.recv();
  lsp::JsonRpcRequest initialized;
  initialized.method = "initialized";
  scheduler.send_mutation(initialized);
  lsp::JsonRpcRequest change;
  change.method = "textDocument/didChange";
  // The change list is empty, so the flood carries no edits to apply.
  change.params = lsp::JsonBox(json{{"textDocument", {{"uri", "file:///a.pl"}}}, {"contentChanges", json::array()}});
  std::int64_t id = 1;
  for (auto _ : state) {
    // The clock starts before the flood, so the cost of queueing the mutations is part of the
    // result.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < flood; ++i) scheduler.send_mutation(change);
    lsp::JsonRpcRequest read;
    read.id = lsp::JsonRpcId(id++);
    read.method = "noop/read";
    scheduler.send_read(std::move(read));
    // One receive per iteration relies on the read alone producing an outbound message.
    out_rx.recv();
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
  }
  scheduler.shutdown();
}
// Arg 0 sends the read with no mutations ahead of it, the baseline for 64 and 1000.
BENCHMARK(BM_NoOpReadLatencyUnderMutationFlood)->Arg(0)->Arg(64)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
