// Running perlcritic over a buffer and caching its findings.
#include "ide/critic/critic_analyzer.hpp"

#include "ide/critic/critic_parser.hpp"
#include "tools/subprocess_runtime.hpp"

#include <algorithm>

namespace vandrel::ide::critic {

// Runs perlcritic as a child process, turns its output into violations and keeps recent results in
// a small cache. A run builds a request, hands it to the subprocess runtime and passes the result
// through one shared function that separates findings from failures. Runs and cache do not call
// each other: the caller hashes the text, asks the cache, runs on a miss and stores the result
// under the same key and hash. The cache map and its use counter are the only state that changes,
// and both are touched under the mutex. A separate function maps line and column positions back to
// byte offsets.
std::uint64_t critic_content_hash(std::string_view text) {
  // FNV-1a, 64 bits: stable across runs and platforms.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    // Without the cast a byte above 0x7F would be sign-extended where `char` is signed, set the
    // upper bits too, and make the hash depend on the platform.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

CriticAnalyzer::CriticAnalyzer(CriticConfig config, std::shared_ptr<const tools::SubprocessRuntime> runtime,
                               std::vector<std::pair<std::string, std::string>> env, std::filesystem::path working_dir)
    : config_(std::move(config)), runtime_(std::move(runtime)), env_(std::move(env)),
      working_dir_(std::move(working_dir)) {}

std::vector<std::string> CriticAnalyzer::perlcritic_args() const {
  std::vector<std::string> args;
  args.push_back("--severity=" + std::to_string(config_.min_severity));
  // Never a profile perlcritic finds by itself (the working directory's, or
  // one named by the environment): the caller's, or none.
  args.push_back(config_.profile ? "--profile=" + *config_.profile : std::string("--noprofile"));
  if (config_.theme) args.push_back("--theme=" + *config_.theme);
  for (const auto& i : config_.include) args.push_back("--include=" + i);
  for (const auto& e : config_.exclude) args.push_back("--exclude=" + e);
  // The order of the fields here is the order the parser expects: file, line, column, severity,
  // policy, message. The doubled backslash passes a backslash and an "n" on for perlcritic to
  // expand into a line break.
  args.push_back("--verbose=%f:%l:%c:%s:%p:%m\\n");
  args.push_back("--");
  return args;
}

std::vector<Violation> violations_from_output(std::string_view stdout_bytes) {
  std::vector<Violation> out;
  // Decoding comes first because the parser and everything after it work on UTF-8 text.
  for (auto& line : parse_critic_output(decode_critic_output(stdout_bytes))) {
    Violation v;
    v.policy = line.policy;
    v.description = std::move(line.message);
    v.explanation = "See perldoc Perl::Critic::Policy::" + line.policy;
    v.file = std::move(line.file);
    v.range.start = {0, line.line - 1, line.column - 1};
    v.range.end = {0, line.line - 1, line.column};
    v.severity = line.severity;
    out.push_back(std::move(v));
  }
  return out;
}

CriticOutcome CriticAnalyzer::run_perlcritic(std::string_view text, const std::atomic<bool>* cancel) const {
  tools::SubprocessRequest request;
  request.program = "perlcritic";
  request.args = perlcritic_args();
  request.stdin_text = std::string(text);
  request.env = env_;
  request.working_dir = working_dir_;
  // The flag is passed by pointer, so it must outlive the run.
  request.cancel = cancel;
  return outcome_of(runtime_->run_command(request));
}

CriticOutcome CriticAnalyzer::run_perlcritic_on_file(const std::filesystem::path& path,
                                                     const std::atomic<bool>* cancel) const {
  tools::SubprocessRequest request;
  request.program = "perlcritic";
  request.args.push_back("--severity=" + std::to_string(config_.min_severity));
  if (config_.profile) request.args.push_back("--profile=" + *config_.profile);
  if (config_.theme) request.args.push_back("--theme=" + *config_.theme);
  for (const auto& i : config_.include) request.args.push_back("--include=" + i);
  for (const auto& e : config_.exclude) request.args.push_back("--exclude=" + e);
  request.args.push_back("--verbose=%f:%l:%c:%s:%p:%m\\n");
  request.args.push_back("--");
  // Comes after "--", so a path that begins with a dash is not read as an option.
  request.args.push_back(path.string());
  request.env = env_;
  request.working_dir = working_dir_;
  request.cancel = cancel;
  return outcome_of(runtime_->run_command(request));
}

CriticOutcome CriticAnalyzer::outcome_of(const tools::SubprocessResult& result) {
  if (const auto* error = std::get_if<tools::SubprocessError>(&result))
    return {{}, CriticRunError{error->message, error->kind == tools::SubprocessError::Kind::Cancelled}};
  const auto& output = std::get<tools::SubprocessOutput>(result);
  std::vector<Violation> violations = violations_from_output(output.stdout_text);
  // The status alone does not mean failure, as perlcritic also exits non-zero when it finds
  // violations. Status 2 with one parsed line is a success; status 2 with none is an error.
  if (output.status_code != 0 && violations.empty()) {
    std::string_view first = output.stderr_text;
    first = first.substr(0, first.find('\n'));
    while (!first.empty() && (first.back() == '\r' || first.back() == ' ')) first.remove_suffix(1);
    std::string message = first.empty() ? "perlcritic exited with status " + std::to_string(output.status_code)
                                        : std::string(first);
    return {{}, CriticRunError{std::move(message), false}};
  }
  return {std::move(violations), std::nullopt};
}

std::optional<std::vector<Violation>> CriticAnalyzer::cached(const std::string& key, std::uint64_t content_hash) {
  std::lock_guard lock(cache_mu_);
  const auto it = cache_.find(key);
  // An entry for older text counts as a miss but stays in place until it is replaced, evicted or
  // invalidated.
  if (it == cache_.end() || it->second.content_hash != content_hash) return std::nullopt;
  it->second.last_used = ++use_counter_;
  return it->second.violations;
}

void CriticAnalyzer::insert_entry(const std::string& key, std::uint64_t content_hash, std::vector<Violation> violations) {
  std::lock_guard lock(cache_mu_);
  // Must come before the eviction: with capacity 0 and an empty map, `min_element` would give the
  // end iterator, which may not be erased.
  if (config_.cache_capacity == 0) return;
  // Replacing a known key does not grow the map, so only a new key evicts. With capacity 2, A used
  // at 1 and B at 2, a hit on A moves it to 3, and inserting C removes B.
  if (cache_.size() >= config_.cache_capacity && !cache_.contains(key)) {
    const auto oldest = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
      return a.second.last_used < b.second.last_used;
    });
    cache_.erase(oldest);
  }
  cache_[key] = CacheEntry{std::move(violations), content_hash, ++use_counter_};
}

void CriticAnalyzer::invalidate_cache(const std::string& key) {
  std::lock_guard lock(cache_mu_);
  cache_.erase(key);
}

std::size_t CriticAnalyzer::cache_size() const {
  std::lock_guard lock(cache_mu_);
  return cache_.size();
}

std::optional<std::size_t> critic_position_to_offset(std::string_view text, std::uint32_t line, std::uint32_t column) {
  std::size_t at = 0;
  for (std::uint32_t l = 0; l < line; ++l) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return std::nullopt;
    at = nl + 1;
  }
  for (std::uint32_t c = 0; c < column; ++c) {
    if (at >= text.size() || text[at] == '\n') return std::nullopt;
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

} // namespace vandrel::ide::critic
