// One streamed HTTP POST for the AI exchange, over libcurl: a fresh client
// per call with an overall time-out, the decoded body handed over in pieces
// as it arrives, and every failure as a text. Blocks the calling thread;
// calls on different threads are independent. libcurl is opened at the first
// call, not at start-up; without it every call fails as Unavailable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
    Unavailable, // the HTTP library could not be opened; nothing was sent
  };
  Kind kind = Kind::Completed;
  std::string failure; // CallFailed, ReadFailed, Unavailable
  // The HTTP status that refused the call (400 and above); 0 when no status
  // refused it.
  int status = 0;
};

// The shared library HTTP goes through.
inline constexpr const char* kHttpLibrary = "libcurl.so.4";

// Why HTTP calls cannot be made (the library is missing or unusable), or
// nothing when they can. Opens the library on the first call.
std::optional<std::string> http_library_failure();

// The same check for the library named `soname`, opened afresh each time.
std::optional<std::string> http_library_failure(const char* soname);

// `on_body` gets the body's bytes (content encodings removed) as they come
// and returns false to stop reading. Only http and https URLs are fetched.
HttpPostOutcome http_post_streaming(const HttpPostRequest& request,
                                    const std::function<bool(std::string_view)>& on_body);

} // namespace vandrel::ide::inline_completion
