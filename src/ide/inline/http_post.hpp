// One streamed HTTP POST for the AI exchange, over libcurl: a fresh client
// per call with an overall time-out, the decoded body handed over in pieces
// as it arrives, and every failure as a text. Blocks the calling thread;
// calls on different threads are independent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::inline_completion {

struct HttpPostRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers; // sent in this order
  std::string body;
  // Covers connecting, sending and reading the whole answer.
  std::uint64_t timeout_ms = 1800;
};

struct HttpPostOutcome {
  enum class Kind : std::uint8_t {
    Completed,  // the body was read to its end
    Stopped,    // the body reader asked to stop
    CallFailed, // no usable answer: connection, TLS, URL, time-out, status >= 400
    ReadFailed, // the answer started but reading its body failed
  };
  Kind kind = Kind::Completed;
  std::string failure; // CallFailed, ReadFailed
};

// `on_body` gets the body's bytes (content encodings removed) as they come
// and returns false to stop reading. Only http and https URLs are fetched.
HttpPostOutcome http_post_streaming(const HttpPostRequest& request,
                                    const std::function<bool(std::string_view)>& on_body);

} // namespace vandrel::ide::inline_completion
