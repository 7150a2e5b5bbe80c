// libcurl behind a small face. A status of 400 or above is turned into a
// failure as soon as the headers are in, without reading the error body.
// No C++ exception may unwind through curl's C frames: the callbacks catch.
#include "ide/inline/http_post.hpp"

#include <curl/curl.h>

#include <climits>
#include <exception>
#include <mutex>
#include <optional>

namespace vandrel::ide::inline_completion {

namespace {

std::once_flag g_curl_init;

struct Transfer {
  const std::function<bool(std::string_view)>* on_body = nullptr;
  std::optional<int> status;  // of the response being received
  std::string status_line;    // its first line, without the line break
  bool response_started = false; // a final response's headers are complete
  std::optional<std::string> status_failure;
  bool stopped = false;
  std::optional<std::string> body_failure;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  try {
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      t->status_line = std::string(line);
      t->status.reset();
      const auto space = line.find(' ');
      if (space != std::string_view::npos && line.size() >= space + 4) {
        int code = 0;
        bool digits = true;
        for (char c : line.substr(space + 1, 3)) {
          if (c < '0' || c > '9') digits = false;
          else code = code * 10 + (c - '0');
        }
        if (digits) t->status = code;
      }
      return n;
    }
    if (line == "\r\n" || line == "\n") {
      const int code = t->status.value_or(0);
      if (code >= 100 && code < 200) return n; // an interim answer; the real one follows
      if (code >= 400) {
        std::string text = "HTTP status " + std::to_string(code);
        const auto space = t->status_line.find(' ');
        if (space != std::string::npos && t->status_line.size() > space + 4)
          text += t->status_line.substr(space + 4);
        t->status_failure = std::move(text);
        return 0; // abort: the body of a refusal is not read
      }
      t->response_started = true;
    }
    return n;
  } catch (...) {
    t->status_failure = "failed to read the response headers";
    return 0;
  }
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  try {
    if ((*t->on_body)(std::string_view(data, n))) return n;
    t->stopped = true;
  } catch (const std::exception& e) {
    t->body_failure = std::string("failed to handle the response body: ") + e.what();
  } catch (...) {
    t->body_failure = "failed to handle the response body";
  }
  return 0;
}

struct EasyHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    if (headers) curl_slist_free_all(headers);
    if (handle) curl_easy_cleanup(handle);
  }
};

} // namespace

HttpPostOutcome http_post_streaming(const HttpPostRequest& request,
                                    const std::function<bool(std::string_view)>& on_body) {
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  using Kind = HttpPostOutcome::Kind;
  EasyHandle easy;
  if (!easy.handle) return {Kind::CallFailed, "failed to create the HTTP client"};
  CURL* h = easy.handle;

  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(easy.headers, line.c_str());
    if (!next) return {Kind::CallFailed, "failed to build the request headers"};
    easy.headers = next;
  }
  // No "Expect: 100-continue" round trip before the body.
  if (curl_slist* next = curl_slist_append(easy.headers, "Expect:")) easy.headers = next;

  Transfer transfer;
  transfer.on_body = &on_body;
  char error_text[CURL_ERROR_SIZE] = {0};
  // Zero would mean "no limit" to curl; an exchange always has one.
  const std::uint64_t timeout = request.timeout_ms == 0 ? 1 : request.timeout_ms;
  const long timeout_ms = timeout > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(timeout);

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""); // every encoding curl can decode
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 8192L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  if (transfer.stopped) return {Kind::Stopped, {}};
  if (transfer.status_failure) return {Kind::CallFailed, *transfer.status_failure};
  if (transfer.body_failure) return {Kind::ReadFailed, *transfer.body_failure};
  if (code == CURLE_OK) return {Kind::Completed, {}};
  std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
  return {transfer.response_started ? Kind::ReadFailed : Kind::CallFailed, std::move(text)};
}

} // namespace vandrel::ide::inline_completion
