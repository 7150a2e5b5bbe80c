// What the formatting calls keep per connection: which open documents
// were already told why they were left unformatted or why perltidy failed
// (told once while a document is open; forgotten when it closes), the
// installed perltidy's release (probed once), and the log lines already
// written about settings that release cannot take.
// Thread-safety: every call may come from any thread; no lock is held
// while perltidy's version is probed.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ide/format/perltidy_runner.hpp"
#include "server/per_document_cache.hpp"

namespace vandrel::server {

// Owned by the core, which registers it.
class FormattingNotices final : public PerDocumentCache {
 public:
  void evict(const std::vector<std::string>& keys) override;

  // True the first time `topic` is raised for the open document `uri`.
  bool first_for_document(std::string_view uri, const std::string& topic);
  // True the first time `line` is raised on this connection.
  bool first_log(const std::string& line);
  // The release `provider`'s perltidy names, probed on the first call.
  ide::format::PerltidyRelease perltidy_release(const ide::format::FormattingProvider& provider);

 private:
  std::mutex mu_;
  std::unordered_map<std::string, std::set<std::string>> told_; // by document key
  std::set<std::string> logged_;
  std::optional<ide::format::PerltidyRelease> release_;
};

} // namespace vandrel::server
