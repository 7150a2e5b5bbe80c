// An editor's side of a session with the real `vandrel` binary, for the
// end-to-end tests written in code: the initialize handshake, numbered
// requests answered in turn, server requests answered as an editor would,
// notifications kept until a test takes them, and every message read logged
// in order. Also the client-side arithmetic such tests need (protocol
// ranges, applying text edits). One thread per session.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/lsp_client.hpp"

namespace vandrel::test {

// The initialize params of a client that declares no capabilities.
nlohmann::json plain_initialize();
// The initialize params of such a client with one workspace folder.
nlohmann::json folder_initialize(const std::string& folder_uri, const std::string& name);
// The pattern of the notification that the workspace has been indexed.
nlohmann::json index_ready();

struct SessionOptions {
  // The program started; `args` follow it. VANDREL_QUIET=1 is added to `env`.
  std::string binary = VANDREL_BINARY;
  std::vector<std::string> args;
  LspClient::Env env;
  // The initialize params; without them the session starts with no
  // handshake and the test sends its own.
  std::optional<nlohmann::json> initialize = plain_initialize();
  // How long one answer or one awaited message may take.
  std::chrono::milliseconds deadline = std::chrono::seconds(30);
  // How long the server may take to exit once asked.
  std::chrono::milliseconds exit_deadline = std::chrono::seconds(10);
  // Whether every message read is logged (see `seen`); long runs turn it off.
  bool log = true;
};

class LspSession {
 public:
  explicit LspSession(SessionOptions options = {});
  // Initialize params only: the common case.
  explicit LspSession(nlohmann::json initialize_params, LspClient::Env env = {});
  // Ends with shutdown and exit unless the session already ended; on a
  // failed test, lists the last messages read.
  ~LspSession();
  LspSession(const LspSession&) = delete;
  LspSession& operator=(const LspSession&) = delete;

  // The answer to initialize (empty without a handshake).
  nlohmann::json initialize_result;
  // What a `workspace/configuration` request from the server is answered
  // with; null when unset. Every other server request gets null.
  std::optional<nlohmann::json> configuration_answer;

  LspClient& client() { return *client_; }
  int pid() const { return client_->pid(); }

  void send(const nlohmann::json& message);
  // Params are left out when null.
  void notify(const std::string& method, const nlohmann::json& params);
  // Sends a request with the next id (or `id`) and returns the id.
  nlohmann::json send_request(const std::string& method, const nlohmann::json& params,
                              std::optional<nlohmann::json> id = std::nullopt);
  // The whole answer (result or error); an empty object after a failure.
  // Messages read on the way are kept.
  nlohmann::json request(const std::string& method, const nlohmann::json& params);
  // The answer to request `id`, kept or still to come.
  nlohmann::json answer_to(const nlohmann::json& id);
  // The answer without its envelope: {"result": ...} or {"error": ...}.
  nlohmann::json reply(const std::string& method, const nlohmann::json& params);

  // The first message not yet taken (kept, or still to come) matching
  // `pattern` (see json_mismatch), taken; none at the deadline.
  std::optional<nlohmann::json> wait_for(const nlohmann::json& pattern);
  std::optional<nlohmann::json> wait_for(const nlohmann::json& pattern, std::chrono::milliseconds deadline);
  // The next message read from now on matching `pattern`: everything kept
  // or read on the way is passed over (it stays in the log).
  std::optional<nlohmann::json> wait_for_next(const nlohmann::json& pattern);
  // A message already read that matches, else wait_for_next.
  std::optional<nlohmann::json> seen_or_wait_for_next(const nlohmann::json& pattern);
  // The params of the next `textDocument/publishDiagnostics` for `uri`.
  std::optional<nlohmann::json> next_publication(const std::string& uri);
  std::optional<nlohmann::json> next_publication(const std::string& uri, std::chrono::milliseconds deadline);
  // Forgets the kept messages (the log keeps them).
  void drop_kept() { kept_.clear(); }

  // Every message read, in order, and how many of them match `pattern`.
  const std::vector<nlohmann::json>& seen() const { return seen_; }
  std::size_t count_seen(const nlohmann::json& pattern) const;

  // Documents and settings, as an editor sends them.
  void open(const std::string& uri, const std::string& text, const nlohmann::json& version = 1,
            const std::string& language = "perl");
  // `version` is left out when null.
  void change(const std::string& uri, const nlohmann::json& version, const nlohmann::json& changes);
  void close(const std::string& uri);
  void push_settings(const nlohmann::json& settings);

  // The "result" of perl/showAst (the tree, or null), or the error object.
  nlohmann::json show_ast(const std::string& uri);
  // The tree of `text` opened fresh under a scratch URI (closed afterwards).
  nlohmann::json fresh_ast(const std::string& text);

  // Shutdown (its answer must be null), exit, and the exit status.
  std::optional<int> shutdown_and_exit();
  // Exit without shutdown first, and the exit status.
  std::optional<int> exit();
  std::optional<int> exit(std::chrono::milliseconds deadline);
  // The exit status once the server ends by itself.
  std::optional<int> wait_exit();

 private:
  // One message, logged; server requests are answered, everything else
  // kept. None at the deadline or the end of output.
  std::optional<nlohmann::json> read(std::chrono::milliseconds timeout);
  std::optional<nlohmann::json> take_kept(const nlohmann::json& pattern);

  SessionOptions options_;
  std::unique_ptr<LspClient> client_;
  std::vector<nlohmann::json> seen_;
  std::vector<nlohmann::json> kept_;
  int next_id_ = 1;
  int fresh_ = 0;
  bool ended_ = false;
};

// A protocol range as JSON.
nlohmann::json protocol_range(int l1, int c1, int l2, int c2);

// `text` with protocol TextEdits applied, as an editor applies them: lines
// end at LF, CR LF or CR, columns count UTF-16 units; the edits do not
// overlap and are applied from the last to the first.
std::string apply_text_edits(std::string text, const nlohmann::json& edits);

// Resident memory of process `pid` in KiB, 0 when unreadable.
long resident_kib(int pid);

} // namespace vandrel::test
