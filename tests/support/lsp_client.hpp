// A small LSP client for end-to-end tests: starts the real `vandrel` binary
// with pipes on its standard streams, writes raw bytes or framed messages,
// and reads framed messages back with a deadline. One thread per client.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_paths.hpp"

namespace vandrel::test {

class LspClient {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;

  // Starts `binary` with `args`; `env` entries are added to the environment.
  static std::unique_ptr<LspClient> start(const std::string& binary, const Env& env = {},
                                          const std::vector<std::string>& args = {});
  ~LspClient();
  LspClient(const LspClient&) = delete;
  LspClient& operator=(const LspClient&) = delete;

  // Writes everything, reading the server's output meanwhile so a full
  // output pipe can never deadlock the two processes.
  bool write_raw(std::string_view bytes);
  bool send(const nlohmann::json& message);
  static std::string frame(std::string_view body);

  // The next framed message, or empty at the deadline or the end of output.
  std::optional<nlohmann::json> next_message(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next framed message's body, unparsed: returned as soon as its last
  // byte is read, so a caller can time the transfer apart from its parse.
  std::optional<std::string> next_body(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when the server's output ended with no further message.
  bool output_ended(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  void close_input();
  // The server's process id, for figures read from /proc.
  int pid() const { return pid_; }
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  LspClient() = default;
  bool pump(int timeout_ms); // reads available output; false at its end
  // The offset and length of the first whole frame's body, once it is in.
  std::optional<std::pair<std::size_t, std::size_t>> complete_frame() const;
  std::optional<nlohmann::json> take_frame();
  std::optional<std::string> take_body();
  // Pumps the output until `take` gives a value or the time is up.
  template <typename Take> auto wait_for(std::chrono::milliseconds timeout, Take take) -> decltype(take());

  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool out_eof_ = false;
  std::string out_buf_;
  std::optional<int> status_;
};

} // namespace vandrel::test
