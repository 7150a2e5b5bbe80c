// The external `perlcritic` program: its command line, one run over a
// buffer (read on standard input, so the findings belong to the unsaved
// text, not the file on disk) and a bounded cache of results keyed by the
// document and a hash of the buffer. The lock covers the cache only: a run
// holds none, so a document change never waits for perlcritic.
#pragma once

#include "ide/critic/critic_types.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel::tools {
class SubprocessRuntime;
struct SubprocessOutput;
struct SubprocessError;
}

namespace vandrel::ide::critic {

struct CriticRunError {
  std::string message;    // the user-facing text
  bool cancelled = false; // a newer run of the document superseded it
};

// The violations, or why there are none.
struct CriticOutcome {
  std::vector<Violation> violations;
  std::optional<CriticRunError> error;
  bool ok() const { return !error; }
};

// A 64-bit hash of a buffer, the cache's content key.
std::uint64_t critic_content_hash(std::string_view text);

class CriticAnalyzer {
public:
  // `env` is the child's whole environment and `working_dir` its directory
  // (outside any workspace: nothing in a checkout is loaded as code).
  CriticAnalyzer(CriticConfig config, std::shared_ptr<const tools::SubprocessRuntime> runtime,
                 std::vector<std::pair<std::string, std::string>> env, std::filesystem::path working_dir);

  const CriticConfig& config() const { return config_; }

  // Options, the verbose format, then "--": the buffer comes on stdin.
  std::vector<std::string> perlcritic_args() const;

  // One run over `text`; touches no cache. A non-zero exit status with no
  // violation line is a failure (a bad profile or option), never a clean
  // file: its message is the first line perlcritic wrote to stderr.
  CriticOutcome run_perlcritic(std::string_view text, const std::atomic<bool>* cancel = nullptr) const;

  // One run over the file at `path` as it is on disk (the editor's
  // "run critic" command): the configured options, the verbose format, "--"
  // and the path. Without a configured profile perlcritic finds its own as
  // it would on the command line (the working directory is never a
  // checkout's). Failures as for `run_perlcritic`; touches no cache.
  CriticOutcome run_perlcritic_on_file(const std::filesystem::path& path, const std::atomic<bool>* cancel = nullptr) const;

  std::optional<std::vector<Violation>> cached(const std::string& key, std::uint64_t content_hash);
  void insert_entry(const std::string& key, std::uint64_t content_hash, std::vector<Violation> violations);
  void invalidate_cache(const std::string& key);
  std::size_t cache_size() const;

private:
  // Violations of a finished run, or why it failed.
  static CriticOutcome outcome_of(const std::variant<tools::SubprocessOutput, tools::SubprocessError>& result);

  struct CacheEntry {
    std::vector<Violation> violations;
    std::uint64_t content_hash = 0;
    std::uint64_t last_used = 0;
  };

  const CriticConfig config_;
  const std::shared_ptr<const tools::SubprocessRuntime> runtime_;
  const std::vector<std::pair<std::string, std::string>> env_;
  const std::filesystem::path working_dir_;
  mutable std::mutex cache_mu_;
  std::unordered_map<std::string, CacheEntry> cache_;
  std::uint64_t use_counter_ = 0;
};

// Violations of `perlcritic` lines: line and column one-based in the
// output, zero-based here; one character wide.
std::vector<Violation> violations_from_output(std::string_view stdout_bytes);

// The byte offset of a zero-based line and character column in `text`,
// or none when the text has no such position.
std::optional<std::size_t> critic_position_to_offset(std::string_view text, std::uint32_t line, std::uint32_t column);

} // namespace vandrel::ide::critic
