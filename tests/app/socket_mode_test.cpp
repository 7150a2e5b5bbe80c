// Socket mode end to end: the built executable listening on 127.0.0.1 with
// real clients — several at once, one that vanishes, one that sends `exit`
// — and the port-in-use refusal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/server_start.hpp"
#include "lsp_client.hpp"
#include "run_binary.hpp"

namespace vandrel::app::test {
namespace {

using nlohmann::json;

// `vandrel --socket --port <port> [extra...]` in the background, ended at
// scope end; its standard error can be watched.
class SocketServer {
 public:
  // `env` is the child's whole environment. Both lists are taken by value because `execve` wants
  // pointers to writable text that stays put until the fork. If the pipe can't be made, `pid_`
  // stays -1 and no server runs.
  explicit SocketServer(std::uint16_t port, std::vector<std::string> extra = {},
                        std::vector<std::string> env = {"VANDREL_QUIET=1"}) {
    std::vector<std::string> args{"vandrel", "--socket", "--port", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(err_pipe[1], 2);
      ::execve(VANDREL_BINARY, argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(err_pipe[1]);
    // With the parent's write end closed, the server holds the last one, so reading reports the
    // end of the stream once the server is gone.
    err_fd_ = err_pipe[0];
  }
  ~SocketServer() {
    if (err_fd_ >= 0) ::close(err_fd_);
    // A pid of -1 or 0 must not reach `kill`, where it would address a whole set of processes
    // instead of one child. The wait after the kill reaps the child.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would own the same process and descriptor, and both destructors would kill and close
  // them.
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  // With `WNOHANG`, `waitpid` gives 0 while the child is alive. Once it has ended, the first call
  // reaps it and returns its pid and later calls return -1, so the answer stays false.
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Standard error so far, read until it holds `text` (or 10 s pass).
  const std::string& stderr_until(const std::string& text) {
    // The wait runs in steps of 100 ms so that the deadline is looked at even when the server is
    // silent. On a timeout or the end of the stream the text so far is returned, so callers have
    // to check that it holds what they asked for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (err_.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd pfd{err_fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(err_fd_, chunk, sizeof chunk);
      if (n <= 0) break;
      err_.append(chunk, static_cast<std::size_t>(n));
    }
    // The reference is to the member that later calls append to; text seen once stays in place,
    // and so do positions found in it.
    return err_;
  }

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::string err_;
};

json request(int id, const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}
// Without an `id` the message is a notification, for which JSON-RPC sends no answer; callers must
// not wait for one.
json notification(const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Runs initialize on `client` and checks it is answered with capabilities.
void expect_initialized(FramedConnection& client, int id) {
  // A failed `ASSERT_` returns from this helper only; the calling test is marked as failed but
  // runs on.
  ASSERT_TRUE(client.send(initialize_request(id)));
  const auto answer = client.response(id);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE((*answer)["result"].contains("capabilities")) << answer->dump();
  ASSERT_TRUE(client.send(notification("initialized")));
}

// Each test gets its own port and server process. `port` has to be declared before `server`, since
// members are initialised in that order and the server is started with it.
class SocketModeTest : public ::testing::Test {
 protected:
  std::uint16_t port = free_loopback_port();
  SocketServer server{port};
  FramedConnection connect() {
    auto client = FramedConnection::connect_loopback(port);
    // gtest reports the exception as this test's failure.
    if (!client) throw std::runtime_error("no listener on port " + std::to_string(port));
    return std::move(*client);
  }
};

TEST_F(SocketModeTest, TwoClientsAtOnceEachHaveTheirOwnServer) {
  FramedConnection a = connect();
  FramedConnection b = connect();
  // Interleaved: both initialize before either reads its answer.
  ASSERT_TRUE(a.send(initialize_request(1)));
  ASSERT_TRUE(b.send(initialize_request(1)));
  // b's answer is read first while a is still connected, so a listener that finished one client
  // before taking the next would fail here. Both use id 1, which shows that ids belong to their
  // connection.
  const auto answer_b = b.response(1);
  const auto answer_a = a.response(1);
  ASSERT_TRUE(answer_a && answer_b);
  EXPECT_TRUE((*answer_a)["result"].contains("capabilities"));
  EXPECT_TRUE((*answer_b)["result"].contains("capabilities"));
  // Each server keeps its own lifecycle: a's repeat is refused, b goes on.
  ASSERT_TRUE(a.send(initialize_request(2)));
  const auto again = a.response(2);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->contains("error")) << again->dump();
  ASSERT_TRUE(b.send(request(3, "shutdown")));
  const auto b_shutdown = b.response(3);
  ASSERT_TRUE(b_shutdown.has_value());
  EXPECT_TRUE(b_shutdown->contains("result")) << b_shutdown->dump();
}

TEST_F(SocketModeTest, ClientThatDisconnectsEndsOnlyItsConnection) {
  FramedConnection stays = connect();
  expect_initialized(stays, 1);
  {
    FramedConnection leaves = connect();
    expect_initialized(leaves, 1);
    // Gone mid-request, with no shutdown or exit.
    ASSERT_TRUE(leaves.send(request(2, "shutdown")));
    // The reply to `shutdown` is left unread, so the server may find the peer gone while it is
    // still answering.
    leaves.close();
  }
  // Three things have to outlast the lost client: the connection opened before it, the process,
  // and the accepting of new clients.
  ASSERT_TRUE(stays.send(request(2, "shutdown")));
  ASSERT_TRUE(stays.response(2).has_value());
  EXPECT_TRUE(server.running());
  FramedConnection later = connect();
  expect_initialized(later, 1);
}

TEST_F(SocketModeTest, ExitEndsThatConnectionOnlyAndTheListenerGoesOn) {
  FramedConnection other = connect();
  expect_initialized(other, 1);
  // One orderly exit, one without shutdown: both end only their own server.
  for (const bool orderly : {true, false}) {
    FramedConnection leaving = connect();
    expect_initialized(leaving, 1);
    // Waiting for the answer makes sure `shutdown` was handled before `exit` is sent.
    if (orderly) {
      ASSERT_TRUE(leaving.send(request(2, "shutdown")));
      ASSERT_TRUE(leaving.response(2).has_value());
    }
    ASSERT_TRUE(leaving.send(notification("exit")));
    EXPECT_TRUE(leaving.closed_by_peer()) << "orderly=" << orderly;
    // In stdio mode `exit` ends the process with a status; here the process has to stay up in both
    // rounds.
    EXPECT_TRUE(server.running()) << "orderly=" << orderly;
  }
  // This client was connected through both exits and still gets its answer.
  ASSERT_TRUE(other.send(request(7, "shutdown")));
  const auto answer = other.response(7);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->contains("result")) << answer->dump();
  FramedConnection later = connect();
  expect_initialized(later, 1);
}

TEST(SocketModeLogging, PortZeroIsMadeKnownByTheListeningEventAndEachConnectionReportsItsStart) {
  SocketServer server(0, {"--log"});
  const std::string marker = "server listening server=vandrel address=127.0.0.1:";
  const std::string& err = server.stderr_until(marker);
  const auto at = err.find(marker);
  ASSERT_NE(at, std::string::npos) << err;
  const auto port = static_cast<std::uint16_t>(std::stoul(err.substr(at + marker.size())));
  ASSERT_NE(port, 0);
  auto client = FramedConnection::connect_loopback(port);
  ASSERT_TRUE(client.has_value());
  expect_initialized(*client, 1);
  // `after` and `err` name the same growing string. The lines checked next have to be in it by the
  // time `phase_count=1` has been read.
  const std::string& after = server.stderr_until("phase_count=1");
  EXPECT_NE(after.find("accepted connection server=vandrel peer=127.0.0.1:"), std::string::npos) << after;
  EXPECT_NE(after.find("server starting server=vandrel version=" VANDREL_VERSION " transport=socket"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("phase_count=1"), std::string::npos) << after;
  // The process-level phases belong to stdio mode only.
  EXPECT_EQ(after.find("runtime_setup"), std::string::npos) << after;
}

TEST(SocketModePortInUse, ExactTextNamesTheProgramAndStatusIsOne) {
  // Keeps the port taken until the end of the test, so the executable's own attempt to listen on
  // it fails.
  HeldPort held;
  const std::uint16_t p = held.port();
  // The name in the message is argument 0 without its directory and last extension:
  // "tools/my.server.bin" becomes "my.server". The suggested commands say `vandrel` whatever the
  // name.
  BinaryOptions options = named("tools/my.server.bin");
  options.env = {{"VANDREL_QUIET", "1"}};
  const auto run = run_vandrel({"--socket", "--port", std::to_string(p)}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Port " + std::to_string(p) + " is already in use. Another instance of my.server may be running.\n"
                     "Try a different port:\n\n"
                     "  vandrel --socket --port " + std::to_string(p + 1) + "\n"
                     "  vandrel --socket --port " + std::to_string(p + 10) + "\n\n"
                     "Or stop the existing process using port " + std::to_string(p) + ".\n");
}

TEST(SocketModePortInUse, BannerPrecedesTheRefusal) {
  HeldPort held;
  // `--port` without `--socket` is enough for socket mode, as the banner shows. The environment is
  // empty, so `VANDREL_QUIET` does not hold the banner back.
  const auto run = run_vandrel({"--port", std::to_string(held.port())}, named("vandrel"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("vandrel v" VANDREL_VERSION " starting (socket, ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("\nPort " + std::to_string(held.port()) + " is already in use."), std::string::npos);
}

TEST(PortInUseMessage, SuggestionsAndLayout) {
  struct Case {
    std::uint16_t port;
    std::string first_suggestion, second_suggestion;
  };
  // Suggestions are the port plus 1 and plus 10 in 16 bits, so they wrap at 65536: 65535 gives 0
  // and 65545 - 65536 = 9, and 65530 gives 65531 and 65540 - 65536 = 4.
  for (const Case& c : std::vector<Case>{{9257, "9258", "9267"}, {65535, "0", "9"}, {65530, "65531", "4"}}) {
    const std::string p = std::to_string(c.port);
    EXPECT_EQ(port_in_use_message(c.port),
              "Port " + p + " is already in use. Another instance of vandrel may be running.\n"
              "Try a different port:\n\n"
              "  vandrel --socket --port " + c.first_suggestion + "\n"
              "  vandrel --socket --port " + c.second_suggestion + "\n\n"
              "Or stop the existing process using port " + p + ".")
        << c.port;
  }
}

} // namespace
} // namespace vandrel::app::test
