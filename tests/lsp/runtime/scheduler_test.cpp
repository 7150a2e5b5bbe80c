// Scheduler: read order, superseding (by key, and by a later mutation of the
// document only), barriers, failures, ordering under load, and commands that
// wait on children running beside the reads. A fake runner
// stands in for the router so each case controls when handlers finish.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/runtime/scheduler.hpp"
#include "lsp/server/lsp_server.hpp"
#include "tools/child_lane.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A latch-like gate tests open when they choose.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

struct Harness {
  base::ChannelReceiver<OutboundMessage> out;
  std::shared_ptr<LspServer> server;

  explicit Harness(bool closed_output = false) {
    auto [tx, rx] = base::unbounded_channel<OutboundMessage>();
    out = std::move(rx);
    server = std::make_shared<LspServer>(RuntimeTuning{}, closed_output ? closed_outbound_sender() : OutboundSender(tx),
                                         std::nullopt);
  }

  // The next response, waiting up to a generous deadline.
  JsonRpcResponse next() {
    std::optional<OutboundMessage> m;
    EXPECT_EQ(out.recv_until(std::chrono::steady_clock::now() + 10s, m), base::RecvStatus::Item);
    if (!m) return {};
    return std::get<JsonRpcResponse>(*m);
  }
};

// The next `n` responses by their integer id.
std::map<std::int64_t, JsonRpcResponse> collect(Harness& h, int n) {
  std::map<std::int64_t, JsonRpcResponse> got;
  for (int i = 0; i < n; ++i) {
    auto r = h.next();
    if (r.id) got[std::get<0>(r.id->value)] = r;
  }
  return got;
}

JsonRpcRequest request(std::int64_t id, std::string method, json params = json::object()) {
  JsonRpcRequest r;
  r.id = JsonRpcId(id);
  r.method = std::move(method);
  r.params = JsonBox(params);
  return r;
}

JsonRpcRequest at(std::int64_t id, std::string method, std::string uri, int line, int character) {
  return request(id, std::move(method),
                 json{{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}});
}

std::optional<JsonRpcResponse> ok(const JsonRpcRequest& r) {
  if (!r.id) return std::nullopt;
  JsonRpcResponse response;
  response.id = r.id;
  response.result = json(r.method);
  return response;
}

// "block" reads hold a read slot until the test releases them, one permit each.
struct Blockers {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  int permits = 0;

  bool handles(const JsonRpcRequest& r) {
    if (r.method != "block") return false;
    std::unique_lock lock(mu);
    ++running;
    cv.notify_all();
    cv.wait(lock, [&] { return permits > 0; });
    --permits;
    return true;
  }
  void release(int n) {
    {
      std::lock_guard lock(mu);
      permits += n;
    }
    cv.notify_all();
  }
  void wait_running(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return running >= n; });
  }
};

// With three of the four slots held, reads run one at a time in the order
// the dispatcher takes them: class first, newest first within a class.
TEST(Scheduler, DispatchesByClassThenNewestFirst) {
  Harness h;
  Blockers blockers;
  std::mutex mu;
  std::vector<std::int64_t> order;
  Scheduler s(h.server, [&](JsonRpcRequest r) {
    if (!blockers.handles(r)) {
      std::lock_guard lock(mu);
      order.push_back(std::get<0>(r.id->value));
    }
    return ok(r);
  });
  for (int i = 0; i < 4; ++i) s.send_read(request(100 + i, "block"));
  blockers.wait_running(4);
  s.send_read(request(1, "textDocument/documentSymbol"));
  s.send_read(at(2, "textDocument/references", "file:///a", 1, 1));
  s.send_read(at(3, "textDocument/completion", "file:///a", 2, 2));
  s.send_read(at(4, "textDocument/hover", "file:///a", 3, 3));
  s.send_read(at(5, "textDocument/completion", "file:///a", 4, 4));
  blockers.release(1);
  for (int i = 0; i < 6; ++i) h.next();
  blockers.release(3);
  for (int i = 0; i < 3; ++i) h.next();
  s.shutdown();
  EXPECT_EQ(order, (std::vector<std::int64_t>{4, 5, 3, 2, 1}));
}

TEST(Scheduler, NewerIdenticalReadSupersedesTheWaitingOne) {
  Harness h;
  Blockers blockers;
  Scheduler s(h.server, [&](JsonRpcRequest r) {
    blockers.handles(r);
    return ok(r);
  });
  for (int i = 0; i < 4; ++i) s.send_read(request(100 + i, "block"));
  blockers.wait_running(4);
  s.send_read(at(10, "textDocument/hover", "file:///a", 3, 4));
  s.send_read(at(11, "textDocument/hover", "file:///a", 3, 4));
  s.send_read(at(12, "textDocument/hover", "file:///A", 3, 4)); // another key
  JsonRpcRequest note = at(0, "textDocument/hover", "file:///a", 3, 4);
  note.id.reset();
  s.send_read(note); // the newest: supersedes 10 and 11, and itself gets nothing
  blockers.release(4);
  auto got = collect(h, 7);
  s.shutdown();
  ASSERT_TRUE(got[10].error);
  EXPECT_EQ(got[10].error->code, -32800);
  EXPECT_EQ(got[10].error->message, "Request superseded by newer textDocument/hover request");
  ASSERT_TRUE(got[11].error);
  EXPECT_TRUE(got[12].result);
  std::optional<OutboundMessage> extra;
  EXPECT_NE(h.out.try_recv(extra), base::RecvStatus::Item);
}

TEST(Scheduler, GenerationSupersedesOnlyForMutationsAfterTheRead) {
  Harness h;
  Blockers blockers;
  std::atomic<std::uint32_t> generation{3};
  h.server->set_generation_lookup([&](std::string_view) { return std::optional<std::uint32_t>(generation.load()); });
  Gate read_enqueued;
  std::atomic<int> changes{0};
  Scheduler s(h.server, [&](JsonRpcRequest r) {
    if (r.method == "textDocument/didChange") {
      read_enqueued.wait();
      ++generation;
      ++changes;
      return std::optional<JsonRpcResponse>();
    }
    blockers.handles(r);
    return ok(r);
  });
  for (int i = 0; i < 4; ++i) s.send_read(request(100 + i, "block"));
  blockers.wait_running(4);
  JsonRpcRequest change = request(0, "textDocument/didChange", json{{"textDocument", {{"uri", "file:///a"}}}});
  change.id.reset();
  // Sent before the read: the read must see it, not be refused for it.
  s.send_mutation(change);
  s.send_read(at(20, "textDocument/definition", "file:///a", 1, 1));
  read_enqueued.open();
  while (changes.load() < 1) std::this_thread::yield();
  // Sent after the second read: that read is superseded.
  s.send_read(at(21, "textDocument/definition", "file:///b", 2, 2));
  JsonRpcRequest change_b = change;
  (*change_b.params)["textDocument"]["uri"] = "file:///b";
  s.send_mutation(change_b);
  while (changes.load() < 2) std::this_thread::yield();
  blockers.release(4);
  auto got = collect(h, 6);
  s.shutdown();
  EXPECT_TRUE(got[20].result) << "a read after a change must run";
  ASSERT_TRUE(got[21].error);
  EXPECT_EQ(got[21].error->message,
            "Request superseded: document moved from generation 4 to 5 while textDocument/definition was queued");
}

TEST(Scheduler, ReadsWaitForEarlierMutationsOnly) {
  Harness h;
  Gate mutation_gate;
  std::atomic<bool> applied{false};
  std::atomic<bool> read_saw_applied{false};
  Scheduler s(h.server, [&](JsonRpcRequest r) {
    if (r.method == "initialized") {
      mutation_gate.wait();
      applied = true;
      return std::optional<JsonRpcResponse>();
    }
    if (r.method == "after") read_saw_applied = applied.load();
    return ok(r);
  });
  s.send_read(request(1, "before"));
  JsonRpcRequest m = request(0, "initialized");
  m.id.reset();
  s.send_mutation(m);
  s.send_read(request(2, "after"));
  // The earlier read is answered while the mutation is still held.
  auto first = h.next();
  EXPECT_EQ(std::get<0>(first.id->value), 1);
  mutation_gate.open();
  auto second = h.next();
  EXPECT_EQ(std::get<0>(second.id->value), 2);
  EXPECT_TRUE(read_saw_applied.load());
  s.shutdown();
}

// Edits queued behind a running one are applied as one per document and in
// order; a read sent between two folded edits still runs once they are in.
TEST(Scheduler, FoldsQueuedEditsOfOneDocument) {
  Harness h;
  Gate first_edit;
  Gate first_running;
  std::mutex mu;
  std::vector<std::pair<std::string, json>> applied; // uri, version
  std::vector<std::size_t> change_counts;
  std::vector<std::string> texts;
  Scheduler s(h.server, [&](JsonRpcRequest r) {
    if (r.method == "textDocument/didChange") {
      const json& p = *r.params;
      if (p["textDocument"]["uri"] == "file:///a.pl" && p["textDocument"]["version"] == 1) {
        first_running.open();
        first_edit.wait();
      }
      std::lock_guard lock(mu);
      applied.emplace_back(p["textDocument"]["uri"].get<std::string>(), p["textDocument"]["version"]);
      change_counts.push_back(p["contentChanges"].size());
      texts.push_back(p["contentChanges"].back()["text"].get<std::string>());
      return std::optional<JsonRpcResponse>();
    }
    return ok(r);
  });
  auto edit = [](const char* uri, int version) {
    JsonRpcRequest r = request(0, "textDocument/didChange",
                               json{{"textDocument", {{"uri", uri}, {"version", version}}},
                                    {"contentChanges", json::array({json{{"text", std::to_string(version)}}})}});
    r.id.reset();
    return r;
  };
  s.send_mutation(edit("file:///a.pl", 1));
  first_running.wait(); // the rest queue behind the running edit
  s.send_mutation(edit("file:///a.pl", 2));
  s.send_mutation(edit("file:///a.pl", 3));
  s.send_read(request(9, "between"));
  s.send_mutation(edit("file:///a.pl", 4));
  s.send_mutation(edit("file:///b.pl", 1));
  s.send_mutation(edit("file:///a.pl", 5));
  first_edit.open();
  EXPECT_EQ(std::get<0>(h.next().id->value), 9);
  s.shutdown();
  const std::vector<std::pair<std::string, json>> expected = {
      {"file:///a.pl", 1}, {"file:///a.pl", 4}, {"file:///b.pl", 1}, {"file:///a.pl", 5}};
  EXPECT_EQ(applied, expected);
  // Whole-text changes: each folded edit keeps only the last text.
  EXPECT_EQ(change_counts, (std::vector<std::size_t>{1, 1, 1, 1}));
  // The last text of each folded burst wins.
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "4", "1", "5"}));
}

TEST(Scheduler, FailingHandlersAreAnsweredAndDoNotBlockLaterWork) {
  Harness h;
  Scheduler s(h.server, [&](JsonRpcRequest r) -> std::optional<JsonRpcResponse> {
    if (r.method == "shutdown" || r.method == "boom") throw std::runtime_error("kaput");
    return ok(r);
  });
  s.send_mutation(request(1, "shutdown"));
  s.send_read(request(2, "boom"));
  s.send_read(request(3, "fine"));
  auto got = collect(h, 3);
  s.shutdown();
  ASSERT_TRUE(got[1].error);
  EXPECT_EQ(got[1].error->code, -32603);
  ASSERT_TRUE(got[2].error);
  EXPECT_EQ(got[2].error->code, -32603);
  EXPECT_TRUE(got[3].result);
}

TEST(Scheduler, AWorkerThatEndsEarlyReleasesWaitingReads) {
  Harness h(/*closed_output=*/true);
  std::atomic<int> reads{0};
  Scheduler s(h.server, [&](JsonRpcRequest r) {
    if (r.method == "read") ++reads;
    return ok(r);
  });
  s.send_mutation(request(1, "shutdown")); // its answer cannot be queued: the worker ends
  s.send_mutation(request(2, "shutdown"));
  s.send_read(request(3, "read"));
  s.shutdown(); // must not hang
  EXPECT_EQ(reads.load(), 1);
}

// Many mutations and reads interleaved: mutations run one at a time in
// arrival order, every read sees all mutations sent before it, and no more
// than four reads run at once.
TEST(Scheduler, KeepsOrderingUnderLoad) {
  Harness h;
  std::mutex mu;
  std::vector<int> applied;
  std::atomic<int> mutating{0};
  std::atomic<int> reading{0};
  std::atomic<int> max_reading{0};
  std::atomic<int> violations{0};
  Scheduler s(h.server, [&](JsonRpcRequest r) -> std::optional<JsonRpcResponse> {
    int n = (*r.params)["n"].get<int>();
    if (r.method == "textDocument/didChange") {
      if (mutating.fetch_add(1) != 0) ++violations;
      {
        std::lock_guard lock(mu);
        if (!applied.empty() && applied.back() != n - 1) ++violations;
        applied.push_back(n);
      }
      mutating.fetch_sub(1);
      return std::nullopt;
    }
    int now = reading.fetch_add(1) + 1;
    int seen = max_reading.load();
    while (now > seen && !max_reading.compare_exchange_weak(seen, now)) {}
    {
      std::lock_guard lock(mu);
      if (static_cast<int>(applied.size()) < n) ++violations;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    reading.fetch_sub(1);
    return ok(r);
  });
  int mutations = 0;
  int reads = 0;
  for (int i = 0; i < 400; ++i) {
    if (i % 3 == 0) {
      JsonRpcRequest m = request(0, "textDocument/didChange", json{{"n", ++mutations}});
      m.id.reset();
      s.send_mutation(m);
    } else {
      s.send_read(request(1000 + i, "read", json{{"n", mutations}}));
      ++reads;
    }
  }
  for (int i = 0; i < reads; ++i) h.next();
  s.shutdown();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(static_cast<int>(applied.size()), mutations);
  EXPECT_LE(max_reading.load(), 4);
}

// An executeCommand request for `command`.
JsonRpcRequest run_command(std::int64_t id, const std::string& command) {
  return request(id, "workspace/executeCommand",
                 json{{"command", command}, {"arguments", json::array({"/ws/t/slow.t"})}});
}

// Commands that start children (held here until released, as a child that
// runs to its deadline would hold its runner) never take the slots of the
// reads: with more of them waiting than there are runners, a hover and a
// command that starts no child are still answered, and the commands run at
// most four at a time, the waiting ones in the order they came.
TEST(Scheduler, CommandsWithChildrenLeaveTheReadSlotsFree) {
  Harness h;
  Blockers children;
  std::mutex mu;
  std::vector<std::int64_t> started;
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  Scheduler s(h.server, [&](JsonRpcRequest r) {
    if (r.method == "workspace/executeCommand" && (*r.params)["command"] == "perl.runTests") {
      {
        std::lock_guard lock(mu);
        started.push_back(std::get<0>(r.id->value));
      }
      const int now = ++running;
      int seen = most_running.load();
      while (now > seen && !most_running.compare_exchange_weak(seen, now)) {}
      r.method = "block";
      children.handles(r);
      --running;
    }
    return ok(r);
  });
  for (int i = 0; i < 6; ++i) s.send_read(run_command(10 + i, "perl.runTests"));
  children.wait_running(4);
  s.send_read(at(1, "textDocument/hover", "file:///a", 3, 3));
  EXPECT_EQ(std::get<0>(h.next().id->value), 1);
  s.send_read(run_command(2, "perl.goToTest"));
  EXPECT_EQ(std::get<0>(h.next().id->value), 2);
  // One runner at a time frees up, so the order of starts is the order of
  // the queue rather than a race between two freed runners.
  children.release(1);
  children.wait_running(5);
  children.release(5);
  auto got = collect(h, 6);
  s.shutdown();
  EXPECT_EQ(got.size(), 6u);
  EXPECT_EQ(most_running.load(), 4);
  ASSERT_EQ(started.size(), 6u);
  EXPECT_EQ((std::vector<std::int64_t>(started.begin() + 4, started.end())), (std::vector<std::int64_t>{14, 15}));
}

// A command that finds the waiting queue full is refused at once (the
// serving loop must not stall behind children), the others all run.
TEST(Scheduler, CommandsBeyondTheQueueAreRefusedAtOnce) {
  Harness h;
  Blockers children;
  Scheduler s(h.server, [&](JsonRpcRequest r) {
    if (r.method == "workspace/executeCommand") {
      r.method = "block";
      children.handles(r);
    }
    return ok(r);
  });
  const int runners = static_cast<int>(kMaxConcurrentCommands);
  const int accepted = runners + static_cast<int>(kCommandQueueCapacity);
  for (int i = 0; i < runners; ++i) s.send_read(run_command(100 + i, "perl.runFile"));
  children.wait_running(runners);
  for (int i = runners; i < accepted; ++i) s.send_read(run_command(100 + i, "perl.runFile"));
  // Four are running and 64 wait: the next one cannot be queued.
  s.send_read(run_command(1, "perl.runFile"));
  const JsonRpcResponse refused = h.next();
  EXPECT_EQ(std::get<0>(refused.id->value), 1);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, -32803);
  EXPECT_EQ(refused.error->message, children_busy_message(ChildQueue::Commands, kCommandQueueCapacity));
  children.release(accepted);
  auto got = collect(h, accepted);
  s.shutdown();
  EXPECT_EQ(static_cast<int>(got.size()), accepted);
  for (const auto& [id, response] : got) EXPECT_FALSE(response.error) << id;
}

// Formatting through perltidy and pulls that perlcritic checks run on runners
// of their own: with every command runner held by a child, they still run
// (four at a time, the fifth waiting), and a hover is answered meanwhile.
TEST(Scheduler, ToolChildrenRunApartFromCommandsAndReads) {
  Harness h;
  h.server->config->with_server_config([](config::ServerConfig& c) {
    c.formatting_enabled = true;
    c.formatting_engine = config::FormatterMode::External;
    c.perlcritic_enabled = true;
    c.critic_engine = config::CriticEngine::External;
  });
  Blockers commands;
  Blockers tools;
  Scheduler s(h.server, [&](JsonRpcRequest r) {
    const std::string method = r.method;
    if (method == "workspace/executeCommand") {
      r.method = "block";
      commands.handles(r);
    } else if (method == "textDocument/formatting" || method == "textDocument/diagnostic") {
      r.method = "block";
      tools.handles(r);
    }
    r.method = method;
    return ok(r);
  });
  for (int i = 0; i < 4; ++i) s.send_read(run_command(10 + i, "perl.runTests"));
  commands.wait_running(4);
  const json doc = {{"textDocument", {{"uri", "file:///a"}}}};
  for (int i = 0; i < 2; ++i) s.send_read(request(20 + i, "textDocument/formatting", doc));
  for (int i = 0; i < 3; ++i) s.send_read(request(30 + i, "textDocument/diagnostic", doc));
  tools.wait_running(4);
  s.send_read(at(1, "textDocument/hover", "file:///a", 3, 3));
  EXPECT_EQ(std::get<0>(h.next().id->value), 1);
  {
    std::lock_guard lock(tools.mu);
    EXPECT_EQ(tools.running, 4); // the fifth waits for a tool runner
  }
  tools.release(5);
  auto got_tools = collect(h, 5);
  for (int id : {20, 21, 30, 31, 32}) {
    ASSERT_TRUE(got_tools.count(id)) << id;
    EXPECT_FALSE(got_tools[id].error) << id;
  }
  commands.release(4);
  EXPECT_EQ(collect(h, 4).size(), 4u);
  s.shutdown();
}

// Settings that change after a read was routed: a formatting request and a
// pull routed to the read slots while the settings named neither perltidy
// nor perlcritic, then waiting for a slot while the settings turn both on,
// run on the tool runners (as their code sees it, off a read slot); a hover
// runs marked as a read slot, a command never.
TEST(Scheduler, ReadsThatWouldStartAChildAfterASettingsChangeLeaveTheReadSlots) {
  Harness h;
  const auto set_engines = [&](bool external) {
    h.server->config->with_server_config([&](config::ServerConfig& c) {
      c.formatting_enabled = true;
      c.formatting_engine = external ? config::FormatterMode::External : config::FormatterMode::Native;
      c.perlcritic_enabled = true;
      c.critic_engine = external ? config::CriticEngine::External : config::CriticEngine::Native;
    });
  };
  set_engines(false);
  Blockers blockers;
  std::mutex mu;
  std::map<std::int64_t, bool> on_read_slot;
  Scheduler s(h.server, [&](JsonRpcRequest r) {
    if (!blockers.handles(r)) {
      std::lock_guard lock(mu);
      on_read_slot[std::get<0>(r.id->value)] = tools::on_read_slot();
    }
    return ok(r);
  });
  for (int i = 0; i < 4; ++i) s.send_read(request(100 + i, "block"));
  blockers.wait_running(4);
  const json doc = {{"textDocument", {{"uri", "file:///a"}}}};
  s.send_read(request(1, "textDocument/formatting", doc));
  s.send_read(request(2, "textDocument/diagnostic", doc));
  s.send_read(at(3, "textDocument/hover", "file:///a", 3, 3));
  set_engines(true);
  blockers.release(4);
  auto got = collect(h, 7);
  s.send_read(run_command(4, "perl.runTests"));
  got.merge(collect(h, 1));
  s.shutdown();
  for (std::int64_t id : {1, 2, 3, 4}) {
    ASSERT_TRUE(got.count(id)) << id;
    EXPECT_FALSE(got[id].error) << id;
  }
  EXPECT_EQ(on_read_slot, (std::map<std::int64_t, bool>{{1, false}, {2, false}, {3, true}, {4, false}}));
}

// After `exit`, a command still waiting on its child is cancelled (the child
// would be killed) so the process does not wait for the child's deadline,
// and a queued one never starts.
TEST(Scheduler, ExitCancelsTheRunningCommands) {
  Harness h;
  std::atomic<int> started{0};
  Scheduler s(h.server, [&](JsonRpcRequest r) -> std::optional<JsonRpcResponse> {
    if (r.method == "exit") {
      h.server->request_exit(1);
      return std::nullopt;
    }
    if (r.method == "workspace/executeCommand") {
      ++started;
      // As a child's runner does: wait until the request is cancelled.
      const base::CancelToken token = h.server->cancellation.request_token(*r.id);
      while (!token.is_cancelled()) std::this_thread::sleep_for(1ms);
    }
    return ok(r);
  });
  for (int i = 0; i < 5; ++i) s.send_read(run_command(10 + i, "perl.runTestSub"));
  while (started.load() < 4) std::this_thread::sleep_for(1ms);
  JsonRpcRequest exit = request(0, "exit");
  exit.id.reset();
  s.send_mutation(exit);
  s.shutdown(); // would never return were the four not cancelled
  EXPECT_EQ(started.load(), 4);
}

} // namespace
} // namespace vandrel::lsp
