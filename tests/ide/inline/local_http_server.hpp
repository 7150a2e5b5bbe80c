// A tiny HTTP/1.1 server on 127.0.0.1 for the AI exchange tests: one thread
// accepts connections one at a time, records each request (request line,
// headers in order, body by Content-Length) and lets the test's handler
// answer on the raw socket. Every wait is bounded, so a client that never
// comes or never leaves cannot hang the test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vandrel::test {

// One request as it came over the wire. It owns copies of its text, so it stays valid after the
// connection is closed.
struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers; // names as sent
  std::string body;

  // Compares names without regard to case, as HTTP requires, and returns a copy of the first
  // match; a repeated header's later values are seen only in `headers`.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k.size() != name.size()) continue;
      bool same = true;
      // The casts matter because `tolower` is undefined for negative values, which a plain `char`
      // can hold. Equal sizes were checked above, so `name[i]` is in range.
      for (std::size_t i = 0; i < k.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(k[i])) != std::tolower(static_cast<unsigned char>(name[i])))
          same = false;
      if (same) return v;
    }
    return std::nullopt;
  }
};

// The server side of one connection, handed to the handler.
class HttpConnection {
 public:
  // Borrows the descriptor: the accept loop that made the connection closes it after the handler
  // returns.
  explicit HttpConnection(int fd) : fd_(fd) {}
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // One call may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
      // client that has left into an error return instead of a SIGPIPE that would end the test
      // process.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Waits until the client closes its end (true) or the deadline passes.
  bool wait_for_close(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    char buf[256];
    while (std::chrono::steady_clock::now() < end) {
      // Polls in slices of 20 ms, so the deadline is looked at again even when nothing arrives.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        // Bytes the client still sends are read and dropped. 0 is an orderly close and a negative
        // result, such as a reset, counts as closed too.
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return true;
      }
    }
    return false;
  }
  // Polls `ready` until it holds (true) or the deadline passes.
  static bool wait_until(const std::function<bool()>& ready,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, so a condition that came true during the final sleep still counts.
    return ready();
  }

 private:
  int fd_;
};

class LocalHttpServer {
 public:
  using Handler = std::function<void(const RecordedRequest&, HttpConnection&)>;

  // Binds and listens before the thread starts, so a client may connect as soon as the constructor
  // returns: the kernel queues the connection until it is accepted.
  explicit LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, so tests can run side by side; `getsockname`
    // below reads back the port it chose.
    addr.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~LocalHttpServer() {
    // The thread must have ended before the listening descriptor it polls is closed.
    stop();
    ::close(listen_fd_);
  }
  // Ends the accept loop once the connection in hand is handled.
  void stop() {
    stop_ = true;
    // `joinable` makes a second call harmless, as when a test stops the server and the destructor
    // does so again. After the join, what the handler wrote can be read without a lock. The
    // handler itself must not call this, since a thread cannot join itself.
    if (thread_.joinable()) thread_.join();
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Counts connections, including those that sent no complete request.
  int accepted() const { return accepted_.load(); }
  // Returns a copy, so callers can go on using it while the server records more.
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void run() {
    while (!stop_) {
      // The 20 ms limit is how soon a quiet server notices `stop_`.
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      ++accepted_;
      if (auto request = read_request(fd)) {
        {
          // The request is recorded before the handler answers, so a client that has its answer
          // finds it in `requests()`. The lock ends before the handler runs, which may take
          // seconds.
          std::lock_guard lock(mu_);
          requests_.push_back(*request);
        }
        HttpConnection connection(fd);
        handler_(*request, connection);
      }
      ::close(fd);
    }
  }

  static std::optional<RecordedRequest> read_request(int fd) {
    std::string data;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t header_end = std::string::npos;
    std::size_t need = 0;
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
      // The 4 is the blank line's `\r\n\r\n`. With a head of 100 bytes and a Content-Length of 20,
      // the request is complete at 124 bytes.
      if (header_end != std::string::npos && data.size() >= header_end + 4 + need) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      data.append(buf, static_cast<std::size_t>(n));
      if (header_end == std::string::npos) {
        header_end = data.find("\r\n\r\n");
        if (header_end != std::string::npos) {
          RecordedRequest probe = parse_head(data.substr(0, header_end));
          // Without a Content-Length `need` stays 0 and the request ends with its head.
          if (auto length = probe.header("Content-Length")) need = std::stoul(*length);
        }
      }
    }
    // The loop also ends at the deadline, so completeness is checked again.
    if (header_end == std::string::npos || data.size() < header_end + 4 + need) return std::nullopt;
    RecordedRequest request = parse_head(data.substr(0, header_end));
    request.body = data.substr(header_end + 4, need);
    return request;
  }

  static RecordedRequest parse_head(const std::string& head) {
    RecordedRequest r;
    std::size_t at = 0;
    bool first = true;
    // `at` ends beyond the head after the last line: that line has no `\r\n`, so `eol` is the size
    // and the step of 2 passes it.
    while (at <= head.size()) {
      std::size_t eol = head.find("\r\n", at);
      if (eol == std::string::npos) eol = head.size();
      const std::string line = head.substr(at, eol - at);
      if (first) {
        const auto s1 = line.find(' ');
        const auto s2 = line.find(' ', s1 + 1);
        r.method = line.substr(0, s1);
        // For `POST /chat HTTP/1.1` the spaces are at 4 and 10, so this takes 5 characters from 5
        // on: `/chat`.
        r.target = line.substr(s1 + 1, s2 - s1 - 1);
        first = false;
      } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        r.headers.emplace_back(line.substr(0, colon), value);
      }
      at = eol + 2;
    }
    return r;
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  // Set on the test's thread and read on the server's, hence atomic.
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  // Guards `requests_`; mutable so that the const reader can lock it.
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// An answer head for a streamed body that ends when the connection closes.
inline std::string sse_head(int status = 200, std::string_view reason = "OK") {
  // Carries no Content-Length, so the client learns the end of the body from the close.
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
}

// A complete answer with a body of known length.
inline std::string full_reply(int status, std::string_view reason, std::string_view content_type,
                              std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\nContent-Type: " +
         std::string(content_type) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

} // namespace vandrel::test
