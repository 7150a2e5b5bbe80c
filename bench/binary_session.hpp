// The real binary driven over pipes as an editor drives it, for the
// end-to-end benchmarks: requests answered in order while the server's own
// requests get a null answer, publications kept until they are waited for,
// and the figures the kernel keeps for the process (resident memory, its
// peak, CPU time of all its threads).
#pragma once

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/lsp_client.hpp"

namespace vandrel::bench {

inline std::string server_binary_path() {
  if (const char* path = std::getenv("VANDREL_BIN")) return path;
  return vandrel::test::paths::server_binary;
}

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
inline double proc_status_kib(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr);
  }
  return 0;
}

inline double proc_rss_mib(int pid) { return proc_status_kib(pid, "VmRSS") / 1024.0; }
inline double proc_peak_mib(int pid) { return proc_status_kib(pid, "VmHWM") / 1024.0; }

// User and system CPU time of every thread the process has had, in seconds
// (clock-tick resolution: average over many edits).
inline double proc_cpu_seconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto paren = text.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(text.substr(paren + 2));
  std::string field;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i < 14; ++i) fields >> field;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// User and system CPU time, in seconds, of the process's live threads named
// `name` (the kernel's thread name, as `pthread_setname_np` set it).
inline double proc_thread_cpu_seconds(int pid, const std::string& name) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name != name) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) fields >> field;
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    total += (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return total;
}

// Waits until the process has used no CPU for `quiet` (debounced work,
// index jobs and caches all settled); gives up after a minute.
inline void wait_until_idle(int pid, std::chrono::milliseconds quiet = std::chrono::milliseconds(600)) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  double last = proc_cpu_seconds(pid);
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double now = proc_cpu_seconds(pid);
    if (now != last) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= quiet) {
      return;
    }
  }
}

class BinarySession {
 public:
  using json = nlohmann::json;

  // Starts the server and completes `initialize` with `params`.
  static std::unique_ptr<BinarySession> start(json initialize_params = nullptr) {
    auto session = std::unique_ptr<BinarySession>(new BinarySession);
    session->client_ = vandrel::test::LspClient::start(server_binary_path(), {{"VANDREL_QUIET", "1"}});
    if (!session->client_) return nullptr;
    if (initialize_params.is_null())
      initialize_params = {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", json::object()}};
    if (!session->request("initialize", std::move(initialize_params))) return nullptr;
    session->notify("initialized", json::object());
    return session;
  }

  ~BinarySession() {
    if (!client_) return;
    request("shutdown", nullptr, std::chrono::seconds(10));
    notify("exit", nullptr);
    client_->wait_exit();
  }

  int pid() const { return client_->pid(); }
  vandrel::test::LspClient& client() { return *client_; }

  void notify(const std::string& method, json params) {
    json message = {{"jsonrpc", "2.0"}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    client_->send(message);
  }

  // Sends a request and reads until its answer; the answer's result (or
  // error), or nothing at the deadline.
  std::optional<json> request(const std::string& method, json params,
                              std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const int id = ++next_id_;
    json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    client_->send(message);
    while (auto next = read(timeout)) {
      if (next->contains("id") && !next->contains("method") && (*next)["id"] == id) {
        if (next->contains("error")) return (*next)["error"];
        return next->value("result", json(nullptr));
      }
      if (next->contains("method")) notifications_.push_back(std::move(*next));
    }
    return std::nullopt;
  }

  // The next notification for which `accept` holds, from those kept or
  // read now; the others read on the way are kept.
  template <typename Accept>
  std::optional<json> wait_for(Accept accept, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    for (auto it = notifications_.begin(); it != notifications_.end(); ++it) {
      if (accept(*it)) {
        json found = std::move(*it);
        notifications_.erase(it);
        return found;
      }
    }
    while (auto next = read(timeout)) {
      if (!next->contains("method")) continue;
      if (accept(*next)) return next;
      notifications_.push_back(std::move(*next));
      if (notifications_.size() > 10000) notifications_.pop_front();
    }
    return std::nullopt;
  }

  // Diagnostics published for `uri` at `version` (or for any version when
  // the publication names none), with an error among them or without.
  std::optional<json> wait_for_diagnostics(const std::string& uri, std::optional<int> version,
                                           std::optional<bool> with_error,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return wait_for(
        [&](const json& m) {
          if (m.value("method", "") != "textDocument/publishDiagnostics") return false;
          const json& params = m["params"];
          if (params.value("uri", "") != uri) return false;
          if (version && params.contains("version") && params["version"].is_number_integer() &&
              params["version"].get<int>() != *version)
            return false;
          if (!with_error) return true;
          bool error = false;
          for (const auto& d : params.value("diagnostics", json::array()))
            if (d.value("severity", 0) == 1) error = true;
          return error == *with_error;
        },
        timeout);
  }

  void forget_notifications() { notifications_.clear(); }

 private:
  BinarySession() = default;

  std::optional<json> read(std::chrono::milliseconds timeout) {
    while (auto next = client_->next_message(timeout)) {
      if (next->contains("id") && next->contains("method")) {
        client_->send({{"jsonrpc", "2.0"}, {"id", (*next)["id"]}, {"result", nullptr}});
        continue;
      }
      return next;
    }
    return std::nullopt;
  }

  std::unique_ptr<vandrel::test::LspClient> client_;
  std::deque<json> notifications_;
  int next_id_ = 0;
};

// A ranged change of one document: replaces [start, end) on one line.
inline nlohmann::json ranged_change(const std::string& uri, int version, int line, int start, int end,
                                    const std::string& text) {
  return {{"textDocument", {{"uri", uri}, {"version", version}}},
          {"contentChanges",
           nlohmann::json::array({{{"range", {{"start", {{"line", line}, {"character", start}}},
                                              {"end", {{"line", line}, {"character", end}}}}},
                                   {"text", text}}})}};
}

inline nlohmann::json open_params(const std::string& uri, const std::string& text, int version = 1) {
  return {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", version}, {"text", text}}}};
}

// Line and column (UTF-16, the texts here are ASCII) of a byte offset.
inline std::pair<int, int> line_column(const std::string& text, std::size_t offset) {
  int line = 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') ++line, line_start = i + 1;
  return {line, static_cast<int>(offset - line_start)};
}

} // namespace vandrel::bench
