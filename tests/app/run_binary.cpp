// fork/exec with pipes; both streams are drained with poll so neither can
// block the child.
#include "run_binary.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vandrel::app::test {

// If a pipe can't be made, the result keeps its default status of -1 and empty streams.
BinaryRun run_vandrel(const std::vector<std::string>& args, const BinaryOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  if (options.stdout_reader_gone) {
    ::close(out_pipe[0]);
    // `poll` skips negative descriptors, so -1 marks a stream as finished; `open_count` then
    // starts at 1.
    out_pipe[0] = -1;
  }
  // The strings are all stored before any pointer into them is taken; a later `push_back` could
  // move them and leave the pointers dangling.
  std::vector<std::string> env_storage;
  for (const auto& [k, v] : options.env) env_storage.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_storage{options.argv0};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    const int devnull = ::open(options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str(), O_RDONLY);
    ::dup2(devnull, 0);
    // Closing comes after the redirections, which would otherwise open these descriptors again.
    if (options.close_stdin) ::close(0);
    if (options.close_stdout) ::close(1);
    if (options.close_stderr) ::close(2);
    ::execve(VANDREL_BINARY, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  BinaryRun run;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = out_pipe[0] < 0 ? 1 : 2;
  char buffer[8192];
  while (open_count > 0) {
    if (::poll(fds, 2, 30000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up too: the read then returns 0 and the stream is
      // closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal reports 128 plus its number, as shells do: SIGPIPE (13) gives 141.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

} // namespace vandrel::app::test
