// Keeping an open document's share of the symbol index in step with its
// latest parse. A parse is only noted on the mutation thread (after the
// document map's lock is released); its names are walked when the index is
// next read, and its symbol table is built on the semantics pool. The index
// lock is the only lock held while the index changes.
#include "server/core.hpp"
#include "server/detail/shared_symbol_index.hpp"

#include "base/quiet_window.hpp"
#include "base/thread_pool.hpp"
#include "ide/completion/lexical/guards.hpp"
#include "parser/syntax/node.hpp"
#include "perl/incremental/incremental_reparse.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <spdlog/spdlog.h>

#include <mutex>
#include <utility>

namespace vandrel::server {

namespace {

// Builds the document's semantics from the inputs waiting for it, if any:
// on the semantics pool, or on a reader's thread (`for_reader`) that needs
// them now and finds no build of them running. A reader waits for no part
// only completion reads.
void build_waiting_semantics(detail::SharedSymbolIndex* index, const std::string& uri, bool for_reader = false) {
  detail::SharedSymbolIndex::PendingBuild latest;
  detail::SharedSymbolIndex::TableMemo memo;
  std::shared_ptr<const DocumentSemantics> spare; // the record whose table this build reuses
  bool for_completion = false;
  const auto is_latest = [&] {
    const auto ticket = index->semantics_tickets.find(uri);
    return ticket != index->semantics_tickets.end() && ticket->second == latest.ticket;
  };
  {
    // Gone when the document was closed; a build overtaken by a newer
    // parse is skipped.
    std::lock_guard lock(index->memo_mu);
    const auto pending = index->pending_builds.find(uri);
    if (pending == index->pending_builds.end()) return;
    latest = std::move(pending->second);
    index->pending_builds.erase(pending);
    if (!is_latest()) {
      index->semantics_settled.notify_all();
      return;
    }
    index->building[uri] = latest.tree.get();
    // The open's build, and the one after a completion: those versions are
    // the ones likely to be completed in. A reader's build leaves the mark
    // for the next one.
    for_completion = !for_reader && (!index->semantics.contains(uri) || index->completion_asked.erase(uri) > 0);
    if (auto kept = index->table_memos.find(uri); kept != index->table_memos.end()) {
      memo = std::move(kept->second);
      index->table_memos.erase(kept);
    }
    // The table the memo was last filled for, when it is the one published
    // and nobody else holds it (copies are made under this lock only), is
    // taken out and changed into this tree's: the tree it was built from
    // is gone from the document already, so no reader could use it.
    if (const auto published = index->semantics.find(uri);
        published != index->semantics.end() && published->second && published->second.use_count() == 1 &&
        memo.filled_by != 0 && memo.filled_by == index->published_tickets[uri] &&
        published->second->tree != latest.tree) {
      spare = std::move(published->second);
      index->semantics.erase(published);
    }
  }
  // Made by `make_shared` as a mutable record: the table may be moved out.
  if (spare) memo.memo.give_back(std::move(const_cast<DocumentSemantics&>(*spare).table));
  auto semantics = std::make_shared<DocumentSemantics>();
  semantics->tree = latest.tree;
  // A keystroke walks the statements it changed; the rest come from the
  // memo, and the statements the reparses kept since the memo's version are
  // not walked even to key them.
  const documents::TreeVersion& from = memo.built_from;
  const std::optional<perl::StatementReuse> kept =
      from.counter == latest.version.counter
          ? documents::statements_kept(latest.version.reuse_log, latest.version.counter, from.generation_at,
                                       latest.version.generation_at)
          : std::nullopt;
  semantics->table = semantic::extract_symbols(*latest.source, *latest.tree, memo.memo, kept ? &*kept : nullptr);
  memo.built_from = {latest.version.counter, latest.version.generation_at, nullptr};
  memo.filled_by = latest.ticket;
  spare.reset();
  // Imports and types are made when a request first asks for them.
  semantics->infers = latest.source->size() <= DocumentSemantics::kInferMaxBytes;
  semantics->source = latest.source;
  // A build overtaken by a newer parse is not kept: it lets go of its tree
  // without making the parts only completion reads.
  const auto overtaken = [&] { std::lock_guard lock(index->memo_mu); return !is_latest(); };
  if (semantics->infers && for_completion && !overtaken()) {
    semantics->class_models();
    semantics->guards = std::make_shared<const ide::completion::lexical::LexicalGuards>(*latest.source);
  }
  std::shared_ptr<const DocumentSemantics> replaced; // freed outside the lock
  std::uint64_t builds = 0;
  {
    std::lock_guard lock(index->memo_mu);
    builds = ++index->builds;
    if (const auto it = index->building.find(uri); it != index->building.end() && it->second == latest.tree.get())
      index->building.erase(it);
    if (is_latest()) {
      auto& slot = index->semantics[uri];
      replaced = std::move(slot);
      slot = std::move(semantics);
      index->published_tickets[uri] = latest.ticket;
    }
    // A closed document keeps no memo.
    if (index->semantics_tickets.contains(uri)) index->table_memos.insert_or_assign(uri, std::move(memo));
  }
  index->semantics_settled.notify_all();
  spdlog::debug("[vandrel::semantic::symbol] semantics built uri={} builds={}", uri, builds);
}

} // namespace

void Core::reindex_document_symbols(const std::string& uri, const std::shared_ptr<const parser::Node>& shared_tree,
                                         std::shared_ptr<const std::string> text, const documents::TreeVersion& version) {
  // The parse's one copy of the text, shared by the names walk, the
  // semantics build and the index job.
  std::shared_ptr<const std::string> source = text ? std::move(text) : std::make_shared<const std::string>();
  // The table the document's requests read, rebuilt on every accepted
  // parse. Off the mutation thread, so that a keystroke's syntax
  // diagnostics do not wait for them; no lock is held while they are built.
  // One build per document waits at a time: it takes the latest inputs
  // when it starts.
  detail::SharedSymbolIndex::PendingBuild inputs{shared_tree, source, 0, false, version};
  detail::SharedSymbolIndex::PendingNames names{shared_tree, std::move(source), ++symbol_index_->sequence};
  bool arm = false;
  {
    std::lock_guard lock(symbol_index_->memo_mu);
    // The inputs they replace are swapped out and freed after the lock: the
    // last hold of an older tree may be theirs.
    std::swap(symbol_index_->pending_names[uri], names);
    inputs.ticket = ++symbol_index_->semantics_tickets[uri];
    auto [build, added] = symbol_index_->pending_builds.try_emplace(uri);
    inputs.queued = !added && build->second.queued;
    std::swap(build->second, inputs);
    arm = !build->second.queued;
  }
  auto build = [index = symbol_index_, uri] { build_waiting_semantics(index.get(), uri); };
  if (!arm) return; // the pool's task takes these inputs when it starts
  if (!semantics_jobs_) {
    build();
    return;
  }
  // Handed to the pool once, when the document has been quiet for a moment
  // or a request asks for this tree's semantics.
  semantics_window_->arm(uri, [index = symbol_index_, pool = semantics_jobs_, uri, build = std::move(build)] {
    {
      std::lock_guard lock(index->memo_mu);
      const auto pending = index->pending_builds.find(uri);
      if (pending == index->pending_builds.end() || pending->second.queued) return;
      pending->second.queued = true;
    }
    pool->submit(build);
  });
}

void Core::note_completion_asked(const std::string& uri) {
  std::lock_guard lock(symbol_index_->memo_mu);
  // Only an open document is built again.
  if (symbol_index_->semantics_tickets.contains(uri)) symbol_index_->completion_asked.insert(uri);
}

std::shared_ptr<const DocumentSemantics> Core::document_semantics(const std::string& uri) const {
  std::lock_guard lock(symbol_index_->memo_mu);
  const auto it = symbol_index_->semantics.find(uri);
  return it == symbol_index_->semantics.end() ? nullptr : it->second;
}

std::shared_ptr<const DocumentSemantics> Core::document_semantics_of(const std::string& uri, const parser::Node* tree,
                                                                      std::chrono::milliseconds wait) const {
  detail::SharedSymbolIndex& index = *symbol_index_;
  const auto held = [&]() -> std::shared_ptr<const DocumentSemantics> {
    const auto it = index.semantics.find(uri);
    return it != index.semantics.end() && it->second && it->second->tree.get() == tree ? it->second : nullptr;
  };
  // Only a build of this very tree, queued or running, is worth waiting for.
  const auto coming = [&] {
    const auto pending = index.pending_builds.find(uri);
    if (pending != index.pending_builds.end() && pending->second.tree.get() == tree) return true;
    const auto running = index.building.find(uri);
    return running != index.building.end() && running->second == tree;
  };
  std::unique_lock lock(index.memo_mu);
  if (wait > std::chrono::milliseconds::zero() && !held()) {
    // A build of this tree not started yet (waiting for the document to be
    // quiet, or queued behind other work on the pool) is run here: the
    // request waits for neither, nor for the pool's thread to wake.
    const auto pending = index.pending_builds.find(uri);
    if (pending != index.pending_builds.end() && pending->second.tree.get() == tree && !index.building.contains(uri)) {
      lock.unlock();
      build_waiting_semantics(&index, uri, true);
      lock.lock();
    }
  }
  index.semantics_settled.wait_for(lock, wait, [&] { return held() || !coming(); });
  return held();
}

void Core::clear_document_symbols(detail::SharedSymbolIndex& index, const std::string& uri) { index.forget({uri}); }

namespace detail {

void SharedSymbolIndex::forget(const std::vector<std::string>& keys) {
  const std::uint64_t now = ++sequence;
  {
    std::lock_guard lock(memo_mu);
    for (const std::string& key : keys) {
      memos.erase(key);
      table_memos.erase(key);
      semantics.erase(key);
      semantics_tickets.erase(key);
      published_tickets.erase(key);
      pending_builds.erase(key);
      building.erase(key);
      pending_names.erase(key);
      completion_asked.erase(key);
    }
  }
  semantics_settled.notify_all();
  std::unique_lock lock(mu);
  for (const std::string& key : keys) {
    index.remove_document(key);
    // A walk of an earlier parse still running is not let back in.
    names_sequence[key] = now;
  }
}

void SharedSymbolIndex::settle_names() {
  std::vector<std::pair<std::string, PendingNames>> waiting;
  {
    std::lock_guard lock(memo_mu);
    if (pending_names.empty()) return;
    // Copied, not taken: a reader that comes while these are walked walks
    // them too rather than read the index without them.
    waiting.assign(pending_names.begin(), pending_names.end());
  }
  for (auto& [uri, pending] : waiting) {
    // Statements unchanged since the last walk of this document are not
    // walked again (a keystroke in one sub of a large file re-reads that sub).
    semantic::DeclaredNamesMemo memo;
    {
      std::lock_guard lock(memo_mu);
      if (auto it = memos.find(uri); it != memos.end()) memo = std::move(it->second);
    }
    auto extractor = semantic::SymbolExtractor::over(*pending.source);
    extractor.set_warn_sink([](std::string_view message, std::string_view kind) {
      spdlog::warn("[vandrel::semantic::symbol] {} kind={}", message, kind);
    });
    const std::vector<std::string> names = std::move(extractor).declared_names(*pending.tree, memo);
    bool open = false;
    {
      std::lock_guard lock(memo_mu);
      // A closed document keeps no memo.
      open = pending_names.contains(uri) || semantics_tickets.contains(uri);
      if (open) memos.insert_or_assign(uri, std::move(memo));
    }
    {
      std::unique_lock lock(mu);
      std::uint64_t& held = names_sequence[uri];
      if (held < pending.sequence) {
        index.add_document(uri, names);
        held = pending.sequence;
      }
    }
    std::lock_guard lock(memo_mu);
    if (auto it = pending_names.find(uri); it != pending_names.end() && it->second.sequence == pending.sequence)
      pending_names.erase(it);
  }
}

} // namespace detail

} // namespace vandrel::server
