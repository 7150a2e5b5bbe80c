// End-to-end: a slow formatter never holds up the rest of the session.
// perltidy is replaced by a script that says when it has started and then
// blocks on a FIFO until the test releases it; while it blocks, requests on
// the same document, edits, cancellations and AST dumps are all answered.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_client.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using vandrel::test::LspClient;
using vandrel::test_support::TempDir;

// A FIFO the test holds open for reading and writing, so opening the other
// end never blocks either side and the data written stays until read.
class HeldFifo {
 public:
  explicit HeldFifo(const std::string& path) : path_(path) {
    if (::mkfifo(path.c_str(), 0600) == 0) fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
  }
  ~HeldFifo() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldFifo(const HeldFifo&) = delete;
  HeldFifo& operator=(const HeldFifo&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // True once a line was written to the FIFO by the other side.
  bool wait_readable(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1 && (p.revents & POLLIN) != 0;
  }
  bool write_line() { return ::write(fd_, "go\n", 3) == 3; }

 private:
  std::string path_;
  int fd_ = -1;
};

class SlowFormatterE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(started_.ok() && release_.ok());
    // Answers the server's version probe as perltidy does; otherwise reads
    // the whole input, says it started, waits for the release, then gives
    // the input back unchanged (so the answer is no edits).
    dir_.script("bin/perltidy", "if [ \"$1\" = --version ]; then echo 'This is perltidy, v20220613 '; exit 0; fi\n"
                                "input=$(cat)\n"
                                "echo started > '" + started_.path() + "'\n"
                                "read line < '" + release_.path() + "'\n"
                                "printf '%s\\n' \"$input\"\n");
    const std::string path = (dir_ / "bin").string() + ":/usr/bin:/bin";
    client_ = LspClient::start(VANDREL_BINARY, {{"VANDREL_QUIET", "1"}, {"PATH", path}, {"HOME", dir_.str()}});
    ASSERT_TRUE(client_);
  }

  void send(const json& message) { ASSERT_TRUE(client_->send(message)); }
  void request(int id, const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  }
  void notify(const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // Answers (by id) until every id in `ids` has one; other messages and
  // answers are kept for later.
  std::map<int, json> answers_to(std::set<int> ids) {
    std::map<int, json> out;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (ids.erase(it->first)) {
        out.insert(*it);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    while (!ids.empty()) {
      auto message = client_->next_message(std::chrono::seconds(20));
      if (!message) break;
      if (message->contains("method") || !message->contains("id") || !(*message)["id"].is_number_integer()) continue;
      const int id = (*message)["id"].get<int>();
      if (ids.erase(id)) out[id] = *message;
      else pending_[id] = *message;
    }
    return out;
  }

  TempDir dir_{"vandrel-slowtidy"};
  HeldFifo started_{(dir_ / "started").string()};
  HeldFifo release_{(dir_ / "release").string()};
  std::unique_ptr<LspClient> client_;
  std::map<int, json> pending_;
};

TEST_F(SlowFormatterE2E, EveryOtherRequestIsAnsweredWhilePerltidyRuns) {
  const std::string uri = "file:///w/lib/Slow.pm";
  const std::string text = "package Slow;\nsub f {\nreturn 1;\n}\n1;\n";
  request(1, "initialize", {{"capabilities", json::object()}});
  ASSERT_EQ(answers_to({1}).size(), 1u);
  notify("initialized", json::object());
  notify("workspace/didChangeConfiguration",
         {{"settings", {{"perl", {{"formatting", {{"engine", "PerlTidy"}, {"timeoutSecs", 600}}}}}}}});
  notify("textDocument/didOpen",
         {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}});

  const json options = {{"tabSize", 4}, {"insertSpaces", true}};
  request(2, "textDocument/formatting", {{"textDocument", {{"uri", uri}}}, {"options", options}});
  ASSERT_TRUE(started_.wait_readable(std::chrono::seconds(20))) << "the stand-in perltidy never started";

  // perltidy now blocks. Position requests on the formatted document, a
  // cancellation, an edit of it and reads after the edit all go through.
  const json at = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 5}}}};
  request(3, "textDocument/hover", at);
  request(4, "textDocument/definition", at);
  notify("$/cancelRequest", {{"id", 5}});
  request(5, "textDocument/references", at);
  notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}},
                                    {"contentChanges", {{{"text", text + "sub edited_sub { 2 }\n"}}}}});
  request(6, "perl/showAst", {{"uri", uri}});
  request(7, "textDocument/hover", at);
  const auto answered = answers_to({3, 4, 5, 6, 7});
  EXPECT_EQ(answered.size(), 5u) << "requests went unanswered while perltidy ran";
  for (const auto& [id, answer] : answered) EXPECT_TRUE(answer.contains("result") || answer.contains("error")) << id;
  if (answered.count(6)) {
    ASSERT_TRUE(answered.at(6).contains("result")) << answered.at(6).dump();
    EXPECT_NE(answered.at(6)["result"].get<std::string>().find("edited_sub"), std::string::npos);
  }
  EXPECT_EQ(pending_.count(2), 0u) << "formatting answered before its release";

  // Released: the formatting answer arrives, and it still formats the text
  // it was asked about (no edits: the stand-in gives the input back).
  ASSERT_TRUE(release_.write_line());
  const auto formatted = answers_to({2});
  ASSERT_EQ(formatted.size(), 1u);
  EXPECT_EQ(formatted.at(2)["result"], json::array()) << formatted.at(2).dump();

  send({{"jsonrpc", "2.0"}, {"id", 8}, {"method", "shutdown"}});
  EXPECT_EQ(answers_to({8}).size(), 1u);
  send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  client_->wait_exit();
}

} // namespace
