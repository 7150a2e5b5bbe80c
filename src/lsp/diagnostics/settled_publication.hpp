// Publishing again once the index has settled. Dead code counts uses across
// the workspace, so a set published while the index was still being filled
// (a workspace run under way, or the document's own text not indexed yet)
// may say something the settled index would not. Each pushed set's dead
// code is remembered; when the document's text reaches the index or a
// workspace run ends, a document whose dead code now reads differently is
// published again, so the editor ends with the same set on every run.
//
// An editor that pulls its diagnostics is told instead: each pulled answer
// is remembered the same way, and when the settled index reads the dead
// code otherwise the document is marked as owing a new answer (its next
// pull is answered in full, whatever result identifier it sends) and the
// editor is asked to pull again (`workspace/diagnostic/refresh`) when it
// said it takes that request.
//
// The re-publications run on the index's threads. They hold the server by
// pointer inside a gate: teardown closes the gate first, which waits for
// the one under way and turns later ones away, so none meets a server
// being taken apart.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/features/diagnostics.hpp"

namespace vandrel::lsp {

class LspServer;
struct PublishedFindings; // lsp/diagnostics/pull_diagnostics.hpp

class SettledPublication {
 public:
  // What a push published for `uri`: the snapshot's generation, whether the
  // index had settled for it, and its dead code's key.
  void published(const std::string& uri, std::uint32_t generation, bool settled, std::string dead_code_key,
                 server::DeadCodeFolds folds);
  // The settled index reads the dead code of `uri` as `dead_code_key`,
  // unlike the answer last pulled for it: the next pull must answer anew.
  void owe_pull(const std::string& uri, std::uint32_t generation, std::string dead_code_key);
  // Whether the next pull of `uri` must be answered in full.
  bool pull_owed(const std::string& uri) const;
  // A full answer went out without a new record (the workspace pull).
  void pull_paid(const std::string& uri);
  // The document is closed: nothing is published again for it.
  void forget(const std::string& uri);
  // What the set last pushed for `uri` wrote, to write the next one from.
  std::shared_ptr<const PublishedFindings> published_text(const std::string& uri) const;
  void keep_published_text(const std::string& uri, std::shared_ptr<const PublishedFindings> text);
  // The URIs with a published set, in order.
  std::vector<std::string> published_uris() const;
  // The last set published for `uri`, if any.
  struct Held {
    std::uint32_t generation = 0;
    bool settled = false;
    std::string dead_code_key;
    server::DeadCodeFolds folds;
    bool pull_owed = false;
  };
  std::optional<Held> held(const std::string& uri) const;
  // Whether a set is held for `uri` that was published before the index
  // settled: asked on every indexing of the document, before anything is
  // copied or snapshotted for it.
  bool awaits_settling(const std::string& uri) const;

  // The gate: `enter` is false once `close` has begun; every `enter` that
  // returned true is matched by one `leave`. `close` waits for those under
  // way and is idempotent.
  bool enter();
  void leave();
  void close();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Held> records_;
  std::map<std::string, std::shared_ptr<const PublishedFindings>> texts_;
  std::condition_variable drained_;
  std::size_t inside_ = 0;
  bool closed_ = false;
};

// The document's text is in the index: published again when its dead code
// now reads otherwise than in the set the editor holds.
void republish_when_settled(LspServer& server, const std::string& uri);
// A workspace run is over: every document published since is checked.
void republish_all_when_settled(LspServer& server);

} // namespace vandrel::lsp
