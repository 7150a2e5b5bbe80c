// A `server::Core` on a workspace of file blocks (see
// support/workspace_fixture.hpp for the format and the `<|>` cursor): every
// file is in the core's workspace index, which is ready, and the files
// named open (by default the cursor's, or all when there is no cursor) are
// open documents at version 1, so the core's feature calls answer as they do
// for an editor, with no protocol in between. Header-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/store/config_store.hpp"
#include "documents/document_store.hpp"
#include "documents/text_sync.hpp"
#include "server/core.hpp"
#include "server/features/feature_types.hpp"
#include "support/workspace_fixture.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::server {

// The one way past the core's calls, for tests that set up a document store
// state no editor message makes (an open text stored unparsed).
struct CoreTestAccess {
  static documents::DocumentStore& documents(Core& core) { return *core.documents_; }
};

} // namespace vandrel::server

namespace vandrel::test {

class CoreWorkspace {
 public:
  // `open`: the paths to open; empty opens the cursor's file (all files when
  // there is no cursor).
  explicit CoreWorkspace(std::string_view source, std::vector<std::string> open = {})
      : CoreWorkspace(FileBlocks::parse(source), std::move(open)) {}
  explicit CoreWorkspace(FileBlocks blocks, std::vector<std::string> open = {})
      : CoreWorkspace(std::move(blocks), options(), std::move(open)) {}
  // The same on a core made with `core_options` (see `options()`).
  CoreWorkspace(std::string_view source, server::CoreOptions core_options, std::vector<std::string> open = {})
      : CoreWorkspace(FileBlocks::parse(source), std::move(core_options), std::move(open)) {}
  CoreWorkspace(FileBlocks blocks, server::CoreOptions core_options, std::vector<std::string> open)
      : blocks_(std::move(blocks)), core_(std::move(core_options)) {
    auto& coordinator = *core_.index_coordinator();
    for (const auto& f : blocks_.files)
      indexed_ = coordinator.index().index_file_with_generation(uri(f.path), f.text, 1).has_value() && indexed_;
    coordinator.transition_to_ready(blocks_.files.size(), 0);
    if (open.empty()) {
      for (std::size_t i = 0; i < blocks_.files.size(); ++i)
        if (!blocks_.cursor || blocks_.cursor->file == i) open.push_back(blocks_.files[i].path);
    }
    for (const auto& path : open) this->open(path);
  }
  CoreWorkspace(const CoreWorkspace&) = delete;
  CoreWorkspace& operator=(const CoreWorkspace&) = delete;

  server::Core& core() { return core_; }
  bool indexed() const { return indexed_; }
  std::string uri(std::string_view path) const { return std::string(kFixtureRoot) + std::string(path); }

  // Opens (or reopens) `path` with its block's text.
  void open(std::string_view path, std::int32_t version = 1) {
    for (const auto& f : blocks_.files)
      if (f.path == path) {
        core_.did_open({uri(path), f.text, version, "perl"});
        return;
      }
    throw std::out_of_range("no fixture file " + std::string(path));
  }
  documents::SharedSnapshot snapshot(std::string_view path) const { return core_.snapshot(uri(path)); }

  // The request at the marked cursor, for any version.
  server::PositionQuery at_cursor() const {
    if (!blocks_.cursor) throw std::logic_error("the workspace has no cursor marker");
    return {uri(blocks_.files.at(blocks_.cursor->file).path), std::nullopt, blocks_.cursor->position};
  }

  // An empty environment, so nothing of the machine running the tests (a
  // PERL5LIB) reaches the answers.
  static server::CoreOptions options() {
    server::CoreOptions o;
    o.max_parse_bytes = 1 << 20;
    o.config = std::make_shared<config::ConfigStore>([] { return config::Environment{}; });
    return o;
  }

 private:

  FileBlocks blocks_;
  server::Core core_;
  bool indexed_ = true;
};

} // namespace vandrel::test
