// A document store with its text sync and hooks that record what they saw.
#pragma once

#include "documents/text_sync.hpp"
#include "parser/parse.hpp"

#include <string>
#include <vector>

namespace vandrel::documents::testing {

// The hooks hold a pointer to the fixture they were made in, so a fixture must stay where it was
// built.
struct SyncFixture {
  DocumentStore store;
  AstCache cache;
  std::vector<std::string> events; // "hook:uri" in call order
  std::vector<std::string> logs;
  std::vector<BackgroundIndexJob> jobs;
  // Declared last because it is built from the store and the cache, and its hooks write to the
  // lists above.
  TextSync sync{store, cache, SyncOptions{}, hooks()};

  // Runs while the fixture is still being built, so it only captures the pointer and touches no
  // member until a hook is called.
  SyncHooks hooks() {
    SyncHooks h;
    h.log = [this](LogLevel, std::string_view, const std::string& m) { logs.push_back(m); };
    h.reindex_symbols = [this](const std::string& u, const SharedTree&, const std::shared_ptr<const std::string>&, const TreeVersion&) {
      events.push_back("reindex:" + u);
    };
    h.clear_symbols = [this](const std::string& u) { events.push_back("clear:" + u); };
    h.cancel_stream_sessions = [this](const std::string& u, std::optional<std::int64_t>) {
      events.push_back("streams:" + u);
    };
    h.evict_session_state = [this](const std::string& u, const std::vector<std::string>&) {
      events.push_back("evict:" + u);
    };
    return h;
  }

  SyncOutcome open(const std::string& uri, const std::string& text, std::int32_t version = 1,
                   std::string language = "perl") {
    return sync.did_open(OpenRequest{uri, text, version, std::move(language)});
  }
  // The version is optional, so a test can send a change without one.
  SyncOutcome change(const std::string& uri, std::optional<std::int64_t> version, std::vector<ContentChange> changes,
                     ParseCancelFlag flag = nullptr) {
    return sync.did_change(ChangeRequest{uri, version, std::move(changes)}, std::move(flag));
  }
  // True when the text occurs anywhere in a logged message, so tests need not repeat whole lines.
  bool logged(std::string_view needle) const {
    for (const auto& l : logs) {
      if (l.find(needle) != std::string::npos) return true;
    }
    return false;
  }
};

// A fresh parse of `text`'s code part, as the store would have made it.
struct FreshParse {
  parser::Node ast;
  std::vector<parser::ParseError> errors;
};
FreshParse fresh_parse(const std::string& text);

// Start line and column, then end line and column, counted from zero. Equal ends insert: 0, 0, 0,
// 0 puts the text at the very start.
inline ContentChange ranged(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1, std::string text) {
  return ContentChange{LspRange{{l0, c0}, {l1, c1}}, std::move(text)};
}
// A change without a range replaces the whole text.
inline ContentChange whole(std::string text) { return ContentChange{std::nullopt, std::move(text)}; }

} // namespace vandrel::documents::testing
