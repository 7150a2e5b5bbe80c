// Child processes through posix_spawn: the environment is passed as a whole,
// pipes are drained (and the input fed) while waiting so a chatty child
// cannot block on a full pipe, and a child past its time limit is killed.
#include "tools/child_process.hpp"

#include <cstdlib>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vandrel::tools {
namespace {

std::string os_error_text(int err) { return std::system_category().message(err) + " (os error " + std::to_string(err) + ")"; }

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Reads what is available without blocking; false at end of stream.
bool drain(int fd, std::string& out, std::size_t limit) {
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      const std::size_t room = out.size() < limit ? limit - out.size() : 0;
      out.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Writes with SIGPIPE held back on this thread, so a child that closed its
// input gives EPIPE instead of ending the whole process when the program has
// not ignored the signal. A SIGPIPE raised by this write is consumed; one
// that was already pending stays.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {}
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = err;
  return n;
}

// Writes what the pipe takes now; false once the input is done (all written,
// or the child closed its end), so the caller closes the pipe.
bool feed(int fd, const std::string& text, std::size_t& written) {
  while (written < text.size()) {
    const std::size_t chunk = std::min<std::size_t>(text.size() - written, 64u << 10);
    const ssize_t n = write_without_sigpipe(fd, text.data() + written, chunk);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false; // EPIPE or another failure: the child gets end of input
  }
  return false;
}

bool is_executable_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

} // namespace

namespace {

// A PATH entry as a directory: "~" as its first component is the home
// directory; `relative_base` (empty: none) takes relative entries.
std::optional<std::filesystem::path> path_entry_dir(std::string_view dir, const std::filesystem::path& relative_base) {
  if (dir == "~" || dir.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::filesystem::path(home) / std::string(dir.substr(dir.size() > 1 ? 2 : 1));
  }
  if (!dir.empty() && dir.front() == '/') return std::filesystem::path(std::string(dir));
  if (relative_base.empty()) return std::nullopt;
  return relative_base / std::string(dir.empty() ? "." : dir);
}

std::filesystem::path search_path(std::string_view name, std::string_view path_value,
                                  const std::filesystem::path& relative_base) {
  std::size_t start = 0;
  while (start <= path_value.size()) {
    std::size_t end = path_value.find(':', start);
    if (end == std::string_view::npos) end = path_value.size();
    if (const auto dir = path_entry_dir(path_value.substr(start, end - start), relative_base)) {
      std::filesystem::path candidate = *dir / std::string(name);
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

} // namespace

std::filesystem::path find_on_path(std::string_view name, std::string_view path_value) {
  return search_path(name, path_value, {});
}

bool command_exists(std::string_view name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string_view::npos) return is_executable_file(std::filesystem::path(std::string(name)));
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  return !search_path(name, path, ec ? std::filesystem::path() : cwd).empty();
}

ChildRunResult run_child(const ChildCommand& command, std::chrono::milliseconds timeout, std::size_t output_limit) {
  ChildRunResult result;
  std::string program = command.program;
  if (program.find('/') == std::string::npos) {
    std::string_view path_value;
    for (const auto& [k, v] : command.env) {
      if (k == "PATH") path_value = v;
    }
    const auto found = find_on_path(program, path_value);
    if (found.empty()) {
      result.error = os_error_text(ENOENT);
      return result;
    }
    program = found.string();
  }

  int out_pipe[2], err_pipe[2], in_pipe[2];
  Fd in_r, in_w;
  if (command.stdin_text) {
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
      result.error = os_error_text(errno);
      return result;
    }
    in_r.fd = in_pipe[0];
    in_w.fd = in_pipe[1];
  }
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.error = os_error_text(errno);
    return result;
  }
  Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.error = os_error_text(errno);
    return result;
  }
  Fd err_r(err_pipe[0]), err_w(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server's own standard input is the protocol stream: a child must
  // never read from it.
  if (command.stdin_text) {
    posix_spawn_file_actions_adddup2(&actions, in_r.fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  if (!command.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.working_dir.c_str());

  std::vector<std::string> env_strings;
  env_strings.reserve(command.env.size());
  for (const auto& [k, v] : command.env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings;
  arg_strings.push_back(program);
  arg_strings.insert(arg_strings.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (command.own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  out_w.reset();
  err_w.reset();
  in_r.reset();
  if (rc != 0) {
    result.error = os_error_text(rc);
    return result;
  }
  ::fcntl(out_r.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(err_r.fd, F_SETFL, O_NONBLOCK);
  std::size_t input_written = 0;
  bool in_open = in_w.fd >= 0;
  if (in_open) {
    ::fcntl(in_w.fd, F_SETFL, O_NONBLOCK);
    in_open = feed(in_w.fd, *command.stdin_text, input_written);
    if (!in_open) in_w.reset();
  }

  // Kills the child, and with `own_group` whatever it left running.
  const auto kill_child = [&] {
    if (command.own_group) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  };
  // Once the child is reaped its group may still hold forked helpers.
  const auto end_group = [&] {
    if (command.own_group) ::kill(-pid, SIGKILL);
  };
  const auto start = std::chrono::steady_clock::now();
  bool out_open = true, err_open = true;
  int status = 0;
  // Once the pipes are closed the child is usually a moment from exiting:
  // the wait for it starts short and grows, so a quick command is not held
  // a whole polling period after it ends.
  useconds_t idle_wait = 500;
  while (true) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      result.error = os_error_text(errno);
      kill_child();
      ::waitpid(pid, &status, 0);
      return result;
    }
    if (command.cancel != nullptr && command.cancel->load()) {
      kill_child();
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      result.status = ChildRunResult::Status::Signaled;
      result.signal = SIGKILL;
      result.cancelled = true;
      return result;
    }
    if (std::chrono::steady_clock::now() - start >= timeout) {
      kill_child();
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      result.status = ChildRunResult::Status::TimedOut;
      return result;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out_r.fd, POLLIN, 0};
    if (err_open) fds[n++] = {err_r.fd, POLLIN, 0};
    if (in_open) fds[n++] = {in_w.fd, POLLOUT, 0};
    if (n == 0) {
      ::usleep(idle_wait);
      idle_wait = std::min<useconds_t>(idle_wait * 2, 20'000);
    } else {
      ::poll(fds, n, 20);
    }
    if (out_open) out_open = drain(out_r.fd, result.stdout_text, output_limit);
    if (err_open) err_open = drain(err_r.fd, result.stderr_text, output_limit);
    if (in_open) {
      in_open = feed(in_w.fd, *command.stdin_text, input_written);
      if (!in_open) in_w.reset();
    }
  }
  // Everything the child wrote before exiting is in the pipes now; a
  // grandchild holding them open must not keep us waiting.
  if (out_open) drain(out_r.fd, result.stdout_text, output_limit);
  if (err_open) drain(err_r.fd, result.stderr_text, output_limit);
  end_group();
  if (WIFEXITED(status)) {
    result.status = ChildRunResult::Status::Exited;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.status = ChildRunResult::Status::Signaled;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

} // namespace vandrel::tools
