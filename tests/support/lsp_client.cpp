// Test client over pipes: fork + exec, poll-driven I/O.
#include "support/lsp_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace vandrel::test {

using Clock = std::chrono::steady_clock;

// SIGPIPE is ignored for the whole process, so writing to a server that has exited fails with an
// error write_raw can return instead of killing the test binary. A program that cannot be executed
// still yields a client: the child exits with 127, which wait_exit then reports.
std::unique_ptr<LspClient> LspClient::start(const std::string& binary, const Env& env,
                                            const std::vector<std::string>& args) {
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) return nullptr;
  pid_t pid = ::fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    if (!std::getenv("VANDREL_TEST_STDERR")) {
      int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) ::dup2(devnull, 2);
    }
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    // The pointers lead into `binary` and `args`, which outlive the exec call; execv needs the
    // closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The child's ends are closed here by now: if the parent kept out_pipe[1], pump would never see
  // the end of output. Both remaining ends become non-blocking below, because pump reads until
  // nothing is left and write_raw must not stall on a full pipe.
  std::unique_ptr<LspClient> client(new LspClient());
  client->pid_ = pid;
  client->in_fd_ = in_pipe[1];
  client->out_fd_ = out_pipe[0];
  ::fcntl(client->out_fd_, F_SETFL, ::fcntl(client->out_fd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(client->in_fd_, F_SETFL, ::fcntl(client->in_fd_, F_GETFL) | O_NONBLOCK);
  return client;
}

// Closing the input lets the server see its end and finish by itself; after 5 s it is killed and
// reaped. out_fd_ is closed last because wait_exit still reads from it.
LspClient::~LspClient() {
  close_input();
  if (pid_ > 0 && !status_) {
    if (!wait_exit(std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

std::string LspClient::frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// True also when nothing arrived in time; false is kept for the end of output.
bool LspClient::pump(int timeout_ms) {
  if (out_eof_) return false;
  pollfd p{out_fd_, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  if (r <= 0) return true;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n > 0) {
      out_buf_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      out_eof_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    return true; // EAGAIN
  }
}

bool LspClient::write_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    if (in_fd_ < 0) return false;
    pollfd p[2] = {{in_fd_, POLLOUT, 0}, {out_fd_, POLLIN, 0}};
    int r = ::poll(p, out_eof_ ? 1 : 2, 10000);
    if (r <= 0) return false;
    // Reading comes before the write side is looked at: a server blocked on its own full output
    // would not get round to reading its input.
    if (!out_eof_ && (p[1].revents & (POLLIN | POLLHUP))) pump(0);
    if (p[0].revents & (POLLERR | POLLHUP)) return false;
    if (p[0].revents & POLLOUT) {
      ssize_t n = ::write(in_fd_, bytes.data(), bytes.size());
      // After EAGAIN or EINTR the bytes are left as they were and the next round polls again.
      if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
  }
  return true;
}

bool LspClient::send(const nlohmann::json& message) { return write_raw(frame(message.dump())); }

// For `Content-Length: 2`, a blank line and `{}`, the header ends at 17, so the body starts at 21
// and 23 bytes must be buffered before {21, 2} is returned.
std::optional<std::pair<std::size_t, std::size_t>> LspClient::complete_frame() const {
  auto end = out_buf_.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  const std::string name = "Content-Length: ";
  if (out_buf_.compare(0, name.size(), name) != 0)
    throw std::runtime_error("bad header from server: " + out_buf_.substr(0, end));
  std::size_t len = std::stoul(out_buf_.substr(name.size(), end - name.size()));
  if (out_buf_.size() < end + 4 + len) return std::nullopt;
  return std::pair{end + 4, len};
}

std::optional<nlohmann::json> LspClient::take_frame() {
  const auto frame = complete_frame();
  if (!frame) return std::nullopt;
  // Read in place: a large answer is not copied once more before parsing.
  const char* body = out_buf_.data() + frame->first;
  // The parse reads straight from out_buf_, so the erase has to follow it.
  auto message = nlohmann::json::parse(body, body + frame->second);
  out_buf_.erase(0, frame->first + frame->second);
  return message;
}

std::optional<std::string> LspClient::take_body() {
  const auto frame = complete_frame();
  if (!frame) return std::nullopt;
  std::string body = out_buf_.substr(frame->first, frame->second);
  out_buf_.erase(0, frame->first + frame->second);
  return body;
}

// `take` runs before the time and end checks, so a frame already buffered is returned even with a
// zero timeout or after the output has ended.
template <typename Take>
auto LspClient::wait_for(std::chrono::milliseconds timeout, Take take) -> decltype(take()) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto got = take()) return got;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || out_eof_) return std::nullopt;
    pump(static_cast<int>(std::min<long long>(left, 100)));
  }
}

std::optional<std::string> LspClient::next_body(std::chrono::milliseconds timeout) {
  return wait_for(timeout, [this] { return take_body(); });
}

std::optional<nlohmann::json> LspClient::next_message(std::chrono::milliseconds timeout) {
  return wait_for(timeout, [this] { return take_frame(); });
}

bool LspClient::output_ended(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!out_eof_ && Clock::now() < deadline) pump(100);
  // A message found here is consumed by the check.
  return out_eof_ && !take_frame();
}

void LspClient::close_input() {
  if (in_fd_ >= 0) ::close(in_fd_);
  // The -1 makes a second call harmless and write_raw return false.
  in_fd_ = -1;
}

std::optional<int> LspClient::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped just once, so its status is remembered for later calls and for the
  // destructor.
  if (status_) return status_;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Death by a signal is reported as a shell does: SIGKILL (9) gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    pump(20); // keep draining output so the server never blocks on it
  }
}

} // namespace vandrel::test
