// The editor's side of an end-to-end session.
#include "support/lsp_session.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <tuple>

#include <gtest/gtest.h>

#include "support/conversation.hpp"

namespace vandrel::test {

using nlohmann::json;
using SessionClock = std::chrono::steady_clock;

namespace {

// Requests from the server carry both `id` and `method`, notifications just `method`, so an id
// alone marks an answer.
bool session_is_response(const json& message) { return message.contains("id") && !message.contains("method"); }

std::chrono::milliseconds session_time_left(SessionClock::time_point end) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - SessionClock::now());
}

} // namespace

LspSession::LspSession(SessionOptions options) : options_(std::move(options)) {
  // Appended last, this overrides an entry of the same name given by the test, since the client
  // sets the variables in order.
  options_.env.emplace_back("VANDREL_QUIET", "1");
  client_ = LspClient::start(options_.binary, options_.env, options_.args);
  if (!client_) {
    ADD_FAILURE() << "cannot start " << options_.binary;
    // Without a client there is nothing to shut down. The failure is recorded without stopping the
    // test, so client() and the sending methods must not be used after it.
    ended_ = true;
    return;
  }
  if (!options_.initialize) return;
  initialize_result = request("initialize", *options_.initialize);
  EXPECT_TRUE(initialize_result.contains("result")) << initialize_result.dump();
  // Sent only after the answer to initialize has been read, as the protocol's handshake requires.
  notify("initialized", json::object());
}

json plain_initialize() { return {{"capabilities", json::object()}}; }

json folder_initialize(const std::string& folder_uri, const std::string& name) {
  json params = plain_initialize();
  params["workspaceFolders"] = json::array({{{"uri", folder_uri}, {"name", name}}});
  return params;
}

json index_ready() { return {{"method", "vandrel/index-ready"}, {"params", {{"ready", true}}}}; }

namespace {

SessionOptions session_options_of(json initialize_params, LspClient::Env env) {
  SessionOptions options;
  options.env = std::move(env);
  options.initialize = std::move(initialize_params);
  return options;
}

} // namespace

LspSession::LspSession(json initialize_params, LspClient::Env env)
    : LspSession(session_options_of(std::move(initialize_params), std::move(env))) {}

// The log is printed before the shutdown exchange, so it shows what the test itself read. With 45
// messages logged, `from` is 15 and the last 30 are listed, each cut to 600 bytes.
LspSession::~LspSession() {
  if (testing::Test::HasFailure() && !seen_.empty()) {
    std::string log;
    const std::size_t from = seen_.size() > 30 ? seen_.size() - 30 : 0;
    for (std::size_t i = from; i < seen_.size(); ++i) log += seen_[i].dump().substr(0, 600) + "\n";
    std::fprintf(stderr, "last %zu of %zu messages read:\n%s", seen_.size() - from, seen_.size(), log.c_str());
  }
  if (!client_) return;
  // A zero timeout reads nothing new: it just tells whether the end of output was already met, in
  // which case a shutdown request would get no answer and add a failure of its own.
  if (!ended_ && !client_->output_ended(std::chrono::milliseconds(0))) {
    request("shutdown", nullptr);
    notify("exit", nullptr);
  }
  client_->wait_exit(options_.exit_deadline);
}

void LspSession::send(const json& message) { EXPECT_TRUE(client_->send(message)) << message.dump().substr(0, 200); }

void LspSession::notify(const std::string& method, const json& params) {
  json m = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) m["params"] = params;
  send(m);
}

// An id of 7 chosen by the test while the counter is at 1 moves the counter to 8. Ids that are not
// integers leave it alone.
json LspSession::send_request(const std::string& method, const json& params, std::optional<json> id) {
  const json used = id ? *id : json(next_id_++);
  // Numbered ids the test chose are never given out again.
  if (used.is_number_integer() && used.get<std::int64_t>() >= next_id_) next_id_ = used.get<int>() + 1;
  json m = {{"jsonrpc", "2.0"}, {"id", used}, {"method", method}};
  if (!params.is_null()) m["params"] = params;
  send(m);
  return used;
}

json LspSession::request(const std::string& method, const json& params) {
  const json id = send_request(method, params);
  json answer = answer_to(id);
  // A real answer holds at least its id, so an empty object can only mean that none came.
  if (answer.empty()) ADD_FAILURE() << "no answer to " << method;
  return answer;
}

// Kept messages are searched first, since the answer may have been read while waiting for
// something else. That lets a test send several requests and collect the answers in another order.
json LspSession::answer_to(const json& id) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (session_is_response(*it) && (*it)["id"] == id) {
      json found = std::move(*it);
      kept_.erase(it);
      return found;
    }
  }
  while (auto message = read(options_.deadline)) {
    if (session_is_response(*message) && (*message)["id"] == id) {
      // read() has just appended this message to kept_, so the last entry is the one being
      // returned; removing it keeps it from being taken twice.
      kept_.pop_back();
      return *message;
    }
  }
  return json::object();
}

json LspSession::reply(const std::string& method, const json& params) {
  json answer = request(method, params);
  answer.erase("jsonrpc");
  answer.erase("id");
  return answer;
}

// json_mismatch returns something empty on a match. The oldest match is taken, so repeated calls
// go through the messages in the order they were read.
std::optional<json> LspSession::take_kept(const json& pattern) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (json_mismatch(pattern, *it).empty()) {
      json found = std::move(*it);
      kept_.erase(it);
      return found;
    }
  }
  return std::nullopt;
}

std::optional<json> LspSession::wait_for(const json& pattern) { return wait_for(pattern, options_.deadline); }

std::optional<json> LspSession::wait_for(const json& pattern, std::chrono::milliseconds deadline) {
  if (auto found = take_kept(pattern)) return found;
  const auto end = SessionClock::now() + deadline;
  // The time left is worked out anew after each message, so a stream of unrelated ones cannot
  // stretch the wait. With a zero deadline only the kept messages are looked at.
  for (auto left = deadline; left.count() > 0; left = session_time_left(end)) {
    auto message = read(left);
    if (!message) return std::nullopt;
    if (json_mismatch(pattern, *message).empty()) {
      kept_.pop_back();
      return message;
    }
  }
  return std::nullopt;
}

// The first clear rules out older matches; the second drops what was read on the way to the new
// one.
std::optional<json> LspSession::wait_for_next(const json& pattern) {
  kept_.clear();
  auto found = wait_for(pattern);
  kept_.clear();
  return found;
}

// The search goes over the log, so a message taken earlier still matches, and the one returned is
// not removed from kept_. With logging off the log is empty and this waits at once.
std::optional<json> LspSession::seen_or_wait_for_next(const json& pattern) {
  for (const auto& m : seen_)
    if (json_mismatch(pattern, m).empty()) return m;
  return wait_for_next(pattern);
}

std::optional<json> LspSession::next_publication(const std::string& uri) {
  return next_publication(uri, options_.deadline);
}

std::optional<json> LspSession::next_publication(const std::string& uri, std::chrono::milliseconds deadline) {
  auto m = wait_for({{"method", "textDocument/publishDiagnostics"}, {"params", {{"uri", uri}}}}, deadline);
  if (!m) return std::nullopt;
  return (*m)["params"];
}

std::size_t LspSession::count_seen(const json& pattern) const {
  return static_cast<std::size_t>(
      std::count_if(seen_.begin(), seen_.end(), [&](const json& m) { return json_mismatch(pattern, m).empty(); }));
}

// The one place where the session reads messages. Server requests are answered here, so they get a
// reply only while the test is waiting for something; a test expecting such a request has to keep
// reading.
std::optional<json> LspSession::read(std::chrono::milliseconds timeout) {
  auto message = client_->next_message(timeout);
  if (!message) return std::nullopt;
  if (options_.log) seen_.push_back(*message);
  if (message->contains("method") && message->contains("id")) {
    json result = nullptr;
    if ((*message)["method"] == "workspace/configuration" && configuration_answer) result = *configuration_answer;
    send({{"jsonrpc", "2.0"}, {"id", (*message)["id"]}, {"result", result}});
  }
  // Server requests are kept too, so a test can wait for them. Callers that return the message
  // straight away rely on it being last and pop it.
  kept_.push_back(*message);
  return message;
}

void LspSession::open(const std::string& uri, const std::string& text, const json& version,
                      const std::string& language) {
  notify("textDocument/didOpen",
         {{"textDocument", {{"uri", uri}, {"languageId", language}, {"version", version}, {"text", text}}}});
}

void LspSession::change(const std::string& uri, const json& version, const json& changes) {
  json doc = {{"uri", uri}};
  if (!version.is_null()) doc["version"] = version;
  notify("textDocument/didChange", {{"textDocument", doc}, {"contentChanges", changes}});
}

void LspSession::close(const std::string& uri) { notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}); }

void LspSession::push_settings(const json& settings) {
  notify("workspace/didChangeConfiguration", {{"settings", settings}});
}

json LspSession::show_ast(const std::string& uri) {
  auto answer = request("perl/showAst", {{"uri", uri}});
  // After a failed request the answer is an empty object, and indexing it for "result" gives null.
  return answer.contains("error") ? answer["error"] : answer["result"];
}

json LspSession::fresh_ast(const std::string& text) {
  // The counter gives each text its own URI, so no tree can come from a document opened earlier.
  const std::string uri = "file:///scratch/fresh" + std::to_string(fresh_++) + ".pl";
  open(uri, text);
  auto tree = show_ast(uri);
  close(uri);
  return tree;
}

std::optional<int> LspSession::shutdown_and_exit() {
  const json answer = request("shutdown", nullptr);
  EXPECT_TRUE(answer.contains("result") && answer["result"].is_null()) << answer.dump();
  return exit();
}

std::optional<int> LspSession::exit() { return exit(options_.exit_deadline); }

std::optional<int> LspSession::exit(std::chrono::milliseconds deadline) {
  notify("exit", nullptr);
  // Set before waiting, so the destructor sends no second shutdown even if the server fails to
  // exit in time.
  ended_ = true;
  return client_->wait_exit(deadline);
}

std::optional<int> LspSession::wait_exit() {
  ended_ = true;
  return client_->wait_exit(options_.exit_deadline);
}

json protocol_range(int l1, int c1, int l2, int c2) {
  return {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

// Positions are turned into byte offsets against the unchanged text first, and the replacements
// follow.
std::string apply_text_edits(std::string text, const json& edits) {
  // The byte offset at which each line starts. CR LF counts as one break: "a\r\nb\n" gives 0, 3
  // and 5.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  }
  // A line past the last gives the end of the text, and a column past the end of its line stops at
  // the line break.
  auto offset = [&](const json& position) {
    const auto line = position["line"].get<std::size_t>();
    if (line >= starts.size()) return text.size();
    std::size_t at = starts[line];
    for (std::size_t units = 0, want = position["character"].get<std::size_t>(); units < want && at < text.size();) {
      if (text[at] == '\n' || text[at] == '\r') break;
      const auto c = static_cast<unsigned char>(text[at]);
      // The first byte tells the length of a UTF-8 character; four-byte ones take two UTF-16
      // units. After a two-byte and a four-byte character, column 3 is byte 6.
      const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      units += len == 4 ? 2 : 1;
      at += len;
    }
    return at;
  };
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> spans;
  for (const auto& e : edits)
    spans.emplace_back(offset(e["range"]["start"]), offset(e["range"]["end"]), e["newText"].get<std::string>());
  // Starting from the last edit keeps the offsets of the earlier ones valid, whatever length the
  // replacements have.
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
  for (const auto& [start, end, replacement] : spans) text.replace(start, end - start, replacement);
  return text;
}

// If the process is gone the file does not open, the loop never runs and the result is 0.
long resident_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The number follows the six characters of the label; strtol skips the blanks before it and
    // stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

} // namespace vandrel::test
