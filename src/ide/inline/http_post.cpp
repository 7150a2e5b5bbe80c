// libcurl behind a small face. A status of 400 or above is turned into a
// failure as soon as the headers are in, without reading the error body.
// No C++ exception may unwind through curl's C frames: the callbacks catch.
//
// libcurl and its TLS and protocol libraries are opened on first use rather
// than linked: most sessions never make an HTTP call, and loading them cost
// every start-up some thirty shared libraries. Its header gives the types,
// constants and function signatures only.
#include "ide/inline/http_post.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <climits>
#include <exception>
#include <mutex>
#include <optional>

namespace vandrel::ide::inline_completion {

namespace {

// The entry points used, resolved from the opened library.
struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

struct LoadedCurl {
  std::optional<CurlApi> api;
  std::string failure; // why it could not be opened, when it could not
};

template <class F>
bool resolve(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(::dlsym(library, name));
  return out != nullptr;
}

LoadedCurl load_curl(const char* soname) {
  LoadedCurl loaded;
  // Kept open for the life of the process: curl's global state and its
  // libraries' thread-local data must outlive every transfer.
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    loaded.failure = std::string("AI completion needs the HTTP library ") + soname +
                     " (Debian package libcurl4), which could not be loaded: " + (why ? why : "not found");
    return loaded;
  }
  CurlApi api;
  const bool complete = resolve(library, "curl_global_init", api.global_init) &&
                        resolve(library, "curl_easy_init", api.easy_init) &&
                        resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
                        resolve(library, "curl_easy_setopt", api.easy_setopt) &&
                        resolve(library, "curl_easy_perform", api.easy_perform) &&
                        resolve(library, "curl_easy_strerror", api.easy_strerror) &&
                        resolve(library, "curl_slist_append", api.slist_append) &&
                        resolve(library, "curl_slist_free_all", api.slist_free_all);
  if (!complete) {
    loaded.failure = std::string("AI completion needs the HTTP library ") + soname +
                     ", but the one found lacks a function it uses";
    return loaded;
  }
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    loaded.failure = std::string("the HTTP library ") + soname + " failed to initialise";
    return loaded;
  }
  loaded.api = api;
  return loaded;
}

const LoadedCurl& curl() {
  static const LoadedCurl loaded = load_curl(kHttpLibrary);
  return loaded;
}

struct Transfer {
  const std::function<bool(std::string_view)>* on_body = nullptr;
  std::optional<int> status;  // of the response being received
  std::string status_line;    // its first line, without the line break
  bool response_started = false; // a final response's headers are complete
  std::optional<std::string> status_failure;
  int refused_status = 0;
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
        t->refused_status = code;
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
  const CurlApi& api;
  CURL* handle = api.easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    if (headers) api.slist_free_all(headers);
    if (handle) api.easy_cleanup(handle);
  }
};

} // namespace

std::optional<std::string> http_library_failure() {
  const LoadedCurl& loaded = curl();
  if (loaded.api) return std::nullopt;
  return loaded.failure;
}

std::optional<std::string> http_library_failure(const char* soname) {
  LoadedCurl loaded = load_curl(soname);
  if (loaded.api) return std::nullopt;
  return std::move(loaded.failure);
}

HttpPostOutcome http_post_streaming(const HttpPostRequest& request,
                                    const std::function<bool(std::string_view)>& on_body) {
  using Kind = HttpPostOutcome::Kind;
  const LoadedCurl& loaded = curl();
  if (!loaded.api) return {Kind::Unavailable, loaded.failure};
  const CurlApi& api = *loaded.api;
  EasyHandle easy{api};
  if (!easy.handle) return {Kind::CallFailed, "failed to create the HTTP client"};
  CURL* h = easy.handle;

  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = api.slist_append(easy.headers, line.c_str());
    if (!next) return {Kind::CallFailed, "failed to build the request headers"};
    easy.headers = next;
  }
  // No "Expect: 100-continue" round trip before the body.
  if (curl_slist* next = api.slist_append(easy.headers, "Expect:")) easy.headers = next;

  Transfer transfer;
  transfer.on_body = &on_body;
  char error_text[CURL_ERROR_SIZE] = {0};
  // Zero would mean "no limit" to curl; an exchange always has one.
  const std::uint64_t timeout = request.timeout_ms == 0 ? 1 : request.timeout_ms;
  const long timeout_ms = timeout > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(timeout);

  api.easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(h, CURLOPT_URL, request.url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
  api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  api.easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  api.easy_setopt(h, CURLOPT_POST, 1L);
  api.easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  api.easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  api.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ""); // every encoding curl can decode
  api.easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  api.easy_setopt(h, CURLOPT_BUFFERSIZE, 8192L);
  api.easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  api.easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  api.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_write);
  api.easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = api.easy_perform(h);
  if (transfer.stopped) return {Kind::Stopped, {}};
  if (transfer.status_failure) return {Kind::CallFailed, *transfer.status_failure, transfer.refused_status};
  if (transfer.body_failure) return {Kind::ReadFailed, *transfer.body_failure};
  if (code == CURLE_OK) return {Kind::Completed, {}};
  std::string text = error_text[0] ? std::string(error_text) : std::string(api.easy_strerror(code));
  return {transfer.response_started ? Kind::ReadFailed : Kind::CallFailed, std::move(text)};
}

} // namespace vandrel::ide::inline_completion
