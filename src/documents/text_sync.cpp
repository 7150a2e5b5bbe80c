// Opening, changing and reparsing documents: the gates, the parse through the
// syntax-tree cache, the incremental state or a full cancellable parse, and
// the follow-up work of a stored parse.
#include "documents/text_sync.hpp"

#include "base/siphash.hpp"
#include "base/uri_key.hpp"
#include "documents/template_uri.hpp"
#include "lexer/data_section.hpp"
#include "parser/parse.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

namespace vandrel::documents {

namespace {

constexpr std::size_t kNulScanBytes = 4096;
// From this size an opened document's incremental state comes with a spare
// copy of its tree (see `spare_trees_`): the copy its first change would
// otherwise make while the user waits costs a megabyte's tree a third of a
// second here.
constexpr std::size_t kSpareTreeMinBytes = 256 * 1024;

bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

std::vector<perl::Edit> plain_edits(const IncrementalEditSet& set) {
  std::vector<perl::Edit> out;
  out.reserve(set.size());
  for (const auto& e : set) out.push_back({e.new_text, e.start_byte, e.old_end_byte, e.start_byte + e.new_text.size()});
  return out;
}

// Whether no data-section marker ("__END__", "__DATA__") in `text` overlaps
// where `edit` put its bytes (the junction of a cut included): one that
// does not was there before the edit.
bool no_marker_near(std::string_view text, const perl::IncrementalEdit& edit) {
  constexpr std::size_t kReach = 7; // a marker's length less one
  const std::size_t from = edit.start_byte - std::min(edit.start_byte, kReach);
  const std::size_t to = std::min(text.size(), edit.start_byte + edit.new_text.size() + kReach);
  return from >= to || !lexer::may_contain_data_section_marker(text.substr(from, to - from));
}

// The fatal error that ended a parse without a tree, when the errors end in one.
bool ends_in_fatal(const std::vector<parser::ParseError>& errors) {
  return !errors.empty() && errors.back().is_fatal();
}

} // namespace

bool has_nul_near_start(std::string_view text) {
  return text.substr(0, std::min(text.size(), kNulScanBytes)).find('\0') != std::string_view::npos;
}

struct TextSync::FollowUp {
  bool has_incremental = false;
  SharedTree ast;
  // Only when a hook reads it, made by `after_parse`; the symbol reindex
  // and the index job share it.
  std::shared_ptr<const std::string> text;
  // The text's rope, shared with the record: the text is copied out of it
  // once the fast diagnostics are out, not on the way to them.
  std::optional<base::Rope> text_rope;
  bool tree_covers_text = false; // the parse read all of `text`
  GenerationCounter generation;
  std::uint32_t generation_seen = 0; // the counter's value when the parse was stored
  bool prepare_incremental = false; // an open's parse: the state is built in the background
  // An open's own parse of the code (not a cached tree): the background state
  // is built on a copy of it and its errors instead of a second parse.
  std::optional<std::size_t> open_read_to_end_at;
  std::vector<parser::ParseError> open_errors;
  StatementReuseLog reuse_log;
};

struct TextSync::Parse {
  SharedTree ast;
  std::vector<parser::ParseError> errors;
  std::shared_ptr<perl::IncrementalState> incremental;
  bool tree_lent = false; // `ast` is the incremental state's own tree, moved out
  bool cancelled = false;
  bool whole_text = false; // the parse read all of the text: no data section
  bool no_data_marker = false; // see `DocumentState::no_data_marker`
  // Set when `ast` is this parse's own fresh tree of the code (not a cached
  // one): where its lexer read to the end, as the incremental state keeps it.
  std::optional<std::size_t> fresh_read_to_end_at;
  // The top-level statements an incremental reparse kept of the tree before.
  std::optional<perl::StatementReuse> reuse;
};

TextSync::TextSync(DocumentStore& store, AstCache& cache, SyncOptions options, SyncHooks hooks)
    : store_(store), cache_(cache), options_(options), hooks_(std::move(hooks)) {}

void TextSync::log(LogLevel level, std::string_view target, std::string message) const {
  if (hooks_.log) hooks_.log(level, target, message);
}

TextSync::Parse TextSync::parse_text(const std::string& uri, const std::string& text,
                                     std::shared_ptr<perl::IncrementalState> inc,
                                     const std::optional<IncrementalEditSet>& edits, const ParseCancelFlag& flag,
                                     bool keep_incremental, bool no_data_marker) {
  Parse out;
  out.no_data_marker = no_data_marker || !lexer::may_contain_data_section_marker(text);
  const std::string_view code = out.no_data_marker ? std::string_view(text) : lexer::code_slice(text);
  out.whole_text = code.size() == text.size();

  // The incremental state follows every edit it can take; it is rebuilt
  // below when it cannot, or when its text is not the new code part.
  std::optional<perl::StatementReuse> reuse;
  if (inc && edits) {
    const auto plain = plain_edits(*edits);
    // Its token list and checkpoints follow after the diagnostics are out
    // (`restore_incremental_tree`), or at its next edit.
    auto applied = perl::apply_edits(*inc, plain, perl::Bookkeeping::Deferred);
    if (!applied) {
      log(LogLevel::Debug, kTextSyncTarget,
          "Incremental state apply_edits failed for " + uri + ", reinitializing: " + applied.error().message);
      inc.reset();
    } else if (inc->source != code) {
      inc.reset();
    } else {
      reuse = applied->reuse;
      log(LogLevel::Debug, kTextSyncTarget,
          "Incremental state fast-path for " + uri + ": reparsed " + std::to_string(applied->reparsed_bytes) +
              " of " + std::to_string(inc->source.size()) + " bytes");
    }
  } else {
    inc.reset();
  }

  if (inc) {
    // The incremental state's tree and errors equal a fresh parse of the
    // code. The syntax-tree cache is left alone: its entry still names the
    // last fully parsed text, which a revert or a reload brings back.
    if (ends_in_fatal(inc->errors)) {
      out.errors = {inc->errors.back()};
    } else {
      // Moved, not copied: the state takes a copy back before its next edit
      // (`restore_incremental_tree`), after the diagnostics are out.
      out.ast = std::make_shared<parser::Node>(std::move(inc->tree));
      out.tree_lent = true;
      out.errors = inc->errors;
      out.reuse = reuse;
    }
    out.incremental = std::move(inc);
    return out;
  }
  const std::uint64_t hash = base::content_hash(text);
  if (auto cached = cache_.get_hashed(uri, hash)) {
    log(LogLevel::Debug, kTextSyncTarget, "Using cached AST for " + uri);
    out.ast = std::move(cached->ast);
    out.errors = std::move(cached->errors);
  } else {
    parser::ParseOutcome parsed = parser::parse(code, parser::ParseOptions{flag});
    if (!parsed.fatal && keep_incremental) {
      // The document's first change: its incremental state is built on this
      // parse, not a second one, and lends its tree as an edit's does.
      auto state = std::make_shared<perl::IncrementalState>(
          std::string(code),
          perl::ParsedText{std::move(parsed.tree), std::move(parsed.errors), std::nullopt, parsed.read_to_end_at});
      out.ast = std::make_shared<parser::Node>(std::move(state->tree));
      out.tree_lent = true;
      out.errors = state->errors;
      cache_.put_hashed(uri, hash, code.size(), out.ast, out.errors);
      out.incremental = std::move(state);
      return out;
    }
    if (!parsed.fatal) {
      // Not a const object: a change may take it back once no one holds it
      // (`take_replaced_tree`).
      out.ast = std::make_shared<parser::Node>(std::move(parsed.tree));
      out.errors = std::move(parsed.errors);
      out.fresh_read_to_end_at = parsed.read_to_end_at;
    } else if (parsed.cancelled()) {
      out.cancelled = true;
      return out;
    } else {
      out.errors = {std::move(*parsed.fatal)};
    }
    if (out.ast) cache_.put_hashed(uri, hash, code.size(), out.ast, out.errors);
  }
  if (!inc && keep_incremental) inc = std::make_shared<perl::IncrementalState>(std::string(code));
  out.incremental = std::move(inc);
  return out;
}

RetiredDocument TextSync::store_record(const std::string& uri, DocumentState record) {
  RetiredDocument replaced;
  const std::string key = base::uri_key(uri);
  auto access = store_.lock();
  access.hand_retired_snapshots_to(replaced.snapshots);
  DocumentMap& map = access.map_for(key);
  auto it = map.find(key);
  if (it == map.end()) {
    map.emplace(key, std::move(record));
  } else {
    replaced.record = std::move(it->second);
    it->second = std::move(record);
  }
  return replaced;
}

TextSync::FollowUp TextSync::follow_up_of(const DocumentState& record, bool parse_read_whole_text) const {
  FollowUp f;
  f.has_incremental = record.incremental_state != nullptr;
  f.ast = record.ast;
  f.generation = record.generation;
  f.generation_seen = record.generation ? record.generation->load() : 0;
  f.reuse_log = record.reuse_log;
  if (record.ast && (hooks_.reindex_symbols || (hooks_.notify_change && hooks_.start_background_index))) {
    f.text_rope = record.rope;
    f.tree_covers_text = parse_read_whole_text;
  }
  return f;
}

void TextSync::start_index_job(const std::string& uri, FollowUp&& follow) {
  if (!hooks_.notify_change) return; // no index coordinator
  if (!hooks_.start_background_index || !base::parse_url(uri)) {
    if (hooks_.notify_parse_complete) hooks_.notify_parse_complete();
    return;
  }
  auto& pending = store_.pending_reindex_tasks();
  ++pending;
  BackgroundIndexJob job;
  job.uri = uri;
  // The job is the text's last reader: it takes it rather than a copy.
  job.text = follow.text ? std::move(follow.text) : std::make_shared<const std::string>();
  if (follow.tree_covers_text) job.tree = follow.ast;
  job.generation = follow.generation;
  job.expected_generation = follow.generation_seen;
  job.reuse_log = std::move(follow.reuse_log);
  job.finished = [&pending, done = hooks_.notify_parse_complete] {
    if (done) done();
    --pending;
  };
  hooks_.start_background_index(std::move(job));
}

void TextSync::after_parse(const std::string& uri, FollowUp&& follow) {
  if (follow.text_rope) {
    follow.text = std::make_shared<const std::string>(follow.text_rope->to_string());
    follow.text_rope.reset();
  }
  if (follow.ast) {
    if (hooks_.reindex_symbols)
      hooks_.reindex_symbols(uri, follow.ast, follow.text, {follow.generation, follow.generation_seen, follow.reuse_log});
    if (follow.prepare_incremental) prepare_incremental(uri, follow);
    start_index_job(uri, std::move(follow));
  } else {
    if (hooks_.clear_symbols) hooks_.clear_symbols(uri);
    if (hooks_.notify_parse_complete) hooks_.notify_parse_complete();
  }
}

void TextSync::prepare_incremental(const std::string& uri, const FollowUp& follow) {
  if (!hooks_.run_in_background || options_.incremental_documents == 0 || !follow.text || follow.text->empty())
    return;
  // Held weakly: a change may take the opened tree back while this waits.
  std::weak_ptr<const parser::Node> opened;
  if (follow.open_read_to_end_at) opened = follow.ast;
  hooks_.run_in_background([this, key = base::uri_key(uri), code = std::string(lexer::code_slice(*follow.text)),
                            generation = follow.generation, seen = follow.generation_seen, opened = std::move(opened),
                            errors = follow.open_errors, read_to_end_at = follow.open_read_to_end_at]() mutable {
    // Held before the check: a change takes a tree back only when no one
    // else holds it, and only once its own version is counted.
    const std::shared_ptr<const parser::Node> tree = opened.lock();
    if (!generation || generation->load() != seen) return; // changed already: the change builds its own
    {
      // This may run a while after the open: a document closed since is
      // not built for.
      auto access = store_.lock();
      const DocumentState* now = access.find(key);
      if (!now || now->generation != generation) return;
    }
    // The open's parse of this very code gives the state's tree: a copy costs
    // a fraction of a second parse, which would compete with the first
    // requests on the document.
    std::shared_ptr<perl::IncrementalState> state;
    if (tree && read_to_end_at) {
      state = std::make_shared<perl::IncrementalState>(
          std::move(code), perl::ParsedText{parser::Node(*tree), std::move(errors), std::nullopt, *read_to_end_at});
    } else {
      state = std::make_shared<perl::IncrementalState>(std::move(code));
    }
    // The opened version's tree is shared with its readers, who may still
    // hold it when the first change is settled: the change then brings this
    // copy up to date instead of copying its own tree first.
    std::optional<ReplacedTree> spare;
    // Not for a text already changed: the state is dropped below.
    if (state->source.size() >= kSpareTreeMinBytes && generation->load() == seen) {
      spare.emplace();
      spare->ast = std::make_shared<parser::Node>(state->tree);
      spare->text = state->source;
      spare->errors = state->errors;
    }
    // A writer at work now may be changing this very document: it is left
    // alone, and the state dropped.
    std::unique_lock writer(store_.writer_mutex_, std::try_to_lock);
    if (!writer.owns_lock() || incremental_lru_.size() >= options_.incremental_documents) return;
    {
      auto access = store_.lock();
      DocumentState* found = access.get_document_keeping_snapshot(key);
      if (!found) return;
      DocumentState& doc = *found;
      if (doc.generation != generation || generation->load() != seen || doc.incremental_state || doc.parse_pending ||
          !doc.ast)
        return;
      doc.incremental_state = std::move(state);
      doc.incremental_tree_lent = false;
    }
    // The least recent: an opened document never takes an edited one's slot.
    std::erase(incremental_lru_, key);
    incremental_lru_.push_back(key);
    if (spare) spare_trees_.insert_or_assign(key, std::move(*spare));
  });
}

void TextSync::adopt_parse(DocumentState& record, Parse&& parse) {
  record.ast = std::move(parse.ast);
  record.parse_errors = std::move(parse.errors);
  record.incremental_state = std::move(parse.incremental);
  record.incremental_tree_lent = parse.tree_lent && record.incremental_state != nullptr;
  record.tier = tier_for(record.ast, record.parse_errors);
  record.parse_pending = false;
  record.no_data_marker = parse.no_data_marker;
}

SyncOutcome TextSync::defer_parse(const std::string& uri, DocumentState record) {
  // The text is accepted: it is stored now and parsed later.
  log(LogLevel::Debug, kTextSyncTarget, "Parse cancelled for " + uri + " — newer change pending");
  if (hooks_.notify_parse_complete) hooks_.notify_parse_complete();
  record.parse_pending = true;
  store_record(uri, std::move(record));
  return {SyncStatus::ParseDeferred, std::nullopt, {}, {}};
}

SyncOutcome TextSync::parsed(const std::string& uri, FollowUp&& follow, RetiredDocument replaced,
                             const std::string& key) {
  if (follow.has_incremental) touch_incremental(key.empty() ? base::uri_key(uri) : key);
  SyncOutcome out{SyncStatus::Parsed, std::nullopt, {}, {}};
  if (options_.follow_up_after_publish) {
    out.follow_up =
        FollowUpWork([this, uri, follow = std::move(follow)]() mutable { after_parse(uri, std::move(follow)); });
  } else {
    after_parse(uri, std::move(follow));
  }
  out.retired = std::move(replaced);
  return out;
}

SyncOutcome TextSync::did_open(const OpenRequest& request, ParseCancelFlag flag) {
  std::lock_guard writer(store_.writer_mutex_);
  const std::string& uri = request.uri;
  log(LogLevel::Debug, kTextSyncTarget, "Document opened: " + uri);

  const auto store_unparsed = [&](std::vector<StoreDiagnostic> diagnostics) {
    RetiredDocument replaced = store_record(uri, minimal_state(request.text, request.version));
    if (hooks_.clear_symbols) hooks_.clear_symbols(uri);
    return SyncOutcome{SyncStatus::StoredUnparsed, Publication{uri, std::nullopt, std::move(diagnostics)},
                       std::move(replaced), {}};
  };
  if (is_embedded_template_uri(uri) && !is_perl_language_id(request.language_id)) {
    log(LogLevel::Debug, kTextSyncTarget,
        "Skipping parse for template-like document " + uri + " (languageId=" + request.language_id + ")");
    return store_unparsed({});
  }
  if (request.text.size() > options_.max_parse_bytes) {
    log(LogLevel::Warn, kTextSyncTarget,
        "Skipping parse for " + uri + " (" + std::to_string(request.text.size()) + " bytes exceeds " +
            std::to_string(options_.max_parse_bytes) + " byte limit)");
    return store_unparsed({});
  }
  if (has_nul_near_start(request.text)) {
    log(LogLevel::Warn, kTextSyncTarget, "Skipping parse for " + uri + " (binary content detected: null bytes present)");
    return store_unparsed({binary_content_diagnostic()});
  }

  if (hooks_.notify_change) hooks_.notify_change();
  Parse parse = parse_text(uri, request.text, nullptr, std::nullopt, flag, false);
  DocumentState record = minimal_state(request.text, request.version);
  if (parse.cancelled) return defer_parse(uri, std::move(record));
  const bool whole_text = parse.whole_text;
  const std::optional<std::size_t> fresh = parse.fresh_read_to_end_at;
  adopt_parse(record, std::move(parse));
  FollowUp follow = follow_up_of(record, whole_text);
  follow.prepare_incremental = true;
  if (fresh && follow.ast) {
    follow.open_read_to_end_at = fresh;
    follow.open_errors = record.parse_errors;
  }
  return parsed(uri, std::move(follow), store_record(uri, std::move(record)));
}

SyncOutcome TextSync::did_change(const ChangeRequest& request, ParseCancelFlag flag) {
  if (hooks_.cancel_stream_sessions) hooks_.cancel_stream_sessions(request.uri, request.version);
  if (!request.content_changes) return {};
  std::lock_guard writer(store_.writer_mutex_);
  return change_locked(request.uri, VersionRule::FromClient, request.version, *request.content_changes, flag);
}

namespace {

// Whether `tree` is the only holder of its tree. A copy is taken and dropped
// first: that release reads the count after every other holder's release, so
// what they did with the tree happens before what this thread does next.
bool sole_holder(const SharedTree& tree) {
  { const SharedTree extra = tree; }
  return tree.use_count() == 1;
}

// Brings `previous`, which no one else holds, up to the state's pending edit
// and makes it the state's tree; `lent` is the tree the edit made, which
// readers may hold (only read).
// With `TailMove::Fused` the statements after the change wait for the edit
// the caller applies next, which moves them once for both.
bool catch_up(perl::IncrementalState& inc, ReplacedTree& previous, const parser::Node& lent,
              perl::TailMove tail_move = perl::TailMove::Now) {
  // No one else can reach it any more, and every tree a record holds was
  // made as a non-const `Node` (see `parse_text`).
  const auto tree = std::const_pointer_cast<parser::Node>(previous.ast);
  return perl::catch_up_tree(inc, previous.text, *tree, lent, std::move(previous.errors), tail_move);
}

} // namespace

SyncOutcome TextSync::change_locked(const std::string& uri, VersionRule rule, std::optional<std::int64_t> version,
                                    const std::vector<ContentChange>& changes, const ParseCancelFlag& flag) {
  // What the change needs of the stored record; its text, errors and line
  // starts are not copied.
  struct Head {
    base::Rope rope;
    std::int32_t version = 0;
    GenerationCounter generation;
    DocumentTier tier = DocumentTier::Minimal;
    bool parse_pending = false;
    StatementReuseLog reuse_log;
    bool no_data_marker = false;
  };
  const std::string key = base::uri_key(uri);
  Head current;
  bool found = false;
  std::shared_ptr<perl::IncrementalState> inc;
  SharedTree lent_tree; // the stored tree, when it is the incremental state's
  {
    auto access = store_.lock();
    if (const DocumentState* doc = access.find_keyed(key, uri)) {
      current = Head{doc->rope,          doc->version,   doc->generation,     doc->tier,
                     doc->parse_pending, doc->reuse_log, doc->no_data_marker};
      found = true;
      inc = doc->incremental_state;
      if (inc && doc->incremental_tree_lent) lent_tree = doc->ast;
    }
  }

  if (!found) {
    if (rule == VersionRule::KeepStored ||
        std::all_of(changes.begin(), changes.end(), [](const ContentChange& c) { return c.range.has_value(); })) {
      log(LogLevel::Warn, kTextSyncTarget, "Ignoring ranged didChange for unopened document " + uri);
      return {};
    }
    current = Head{base::Rope(), 0, new_generation_counter(), DocumentTier::Minimal, false, nullptr, false};
  }
  if (hooks_.drop_cached_results) hooks_.drop_cached_results(uri);

  // A client version that fits 32 bits; others count as absent. (Kept as a
  // flag and a value: g++ 12 with sanitizers misreads an optional here.)
  const bool has_client_version = version.has_value() && fits_i32(*version);
  const std::int32_t client_version = has_client_version ? static_cast<std::int32_t>(*version) : 0;
  std::int32_t new_version = current.version;
  if (rule == VersionRule::FromClient) {
    if (found && has_client_version && client_version <= current.version) {
      log(LogLevel::Debug, kTextSyncTarget,
          "Ignoring stale didChange for " + uri + " (incoming version " + std::to_string(client_version) +
              " <= current " + std::to_string(current.version) + ")");
      return {};
    }
    if (has_client_version) {
      new_version = client_version;
    } else if (found) {
      new_version = current.version == std::numeric_limits<std::int32_t>::max() ? current.version
                                                                                 : current.version + 1;
    } else {
      new_version = 1;
    }
  }

  const bool template_like =
      is_embedded_template_uri(uri) && current.tier == DocumentTier::Minimal && !current.parse_pending;
  const GenerationCounter counter = current.generation;
  const std::uint32_t generation = counter->fetch_add(1) + 1;

  auto edits = build_incremental_edit_set(current.rope, changes);
  base::Rope rope = current.rope;
  if (edits) {
    // The same text `apply_changes` gives, without working out the edits again.
    for (const auto& edit : *edits) rope.replace(edit.start_byte, edit.old_end_byte, edit.new_text);
  } else {
    apply_changes(rope, changes);
  }
  std::string text = rope.to_string();
  log(LogLevel::Debug, kTextSyncTarget, "Document changed: " + uri + " (version " + std::to_string(new_version) + ")");

  const auto store_unparsed = [&](std::vector<StoreDiagnostic> diagnostics) {
    DocumentState record = minimal_state_from_rope(std::move(rope), std::move(text), new_version, counter);
    record.reuse_log = with_step(current.reuse_log, ReuseStep{counter.get(), generation, {}});
    RetiredDocument replaced = store_record(uri, std::move(record));
    if (hooks_.clear_symbols) hooks_.clear_symbols(uri);
    return SyncOutcome{SyncStatus::StoredUnparsed, Publication{uri, std::nullopt, std::move(diagnostics)},
                       std::move(replaced), {}};
  };
  if (template_like) return store_unparsed({});
  if (text.size() > options_.max_parse_bytes) {
    log(LogLevel::Warn, kTextSyncTarget,
        "Skipping parse for " + uri + " (" + std::to_string(text.size()) + " bytes exceeds " +
            std::to_string(options_.max_parse_bytes) + " byte limit)");
    return store_unparsed({});
  }
  if (has_nul_near_start(text)) {
    log(LogLevel::Warn, kTextSyncTarget, "Skipping parse for " + uri + " (binary content detected via didChange)");
    return store_unparsed({binary_content_diagnostic()});
  }

  if (hooks_.notify_change) hooks_.notify_change();
  // A tree the last change left for this one (see `restore_incremental_tree`);
  // what is not taken back is freed with the replaced record.
  auto held = held_previous_.extract(key);
  // A spare copy serves the first change after the open only: a later one
  // starts from another text.
  auto spare = lent_tree ? spare_trees_.extract(key) : decltype(spare_trees_)::node_type{};
  if (!inc) spare_trees_.erase(key);
  SharedTree retired_tree;
  if (inc) {
    // Taken out of the stored record: it follows this change's text from now on.
    {
      auto access = store_.lock();
      if (DocumentState* doc = access.get_keyed_keeping_snapshot(key, uri)) {
        doc->incremental_state.reset();
        doc->incremental_tree_lent = false;
      }
    }
    // Its tree was lent to the stored record, which readers may still hold:
    // it edits the tree of the version before, brought up to date, where
    // its readers have let go of it since, else a copy (readers never see a
    // tree change).
    // The change's own edit follows at once (`parse_text`): the tree's tail
    // is moved once, for both.
    constexpr auto fused = perl::TailMove::Fused;
    if (lent_tree && !(held && sole_holder(held.mapped().ast) && catch_up(*inc, held.mapped(), *lent_tree, fused)) &&
        !(spare && catch_up(*inc, spare.mapped(), *lent_tree, fused)))
      inc->tree = *lent_tree;
  }
  if (held) retired_tree = std::move(held.mapped().ast);
  // One left unused is freed with the replaced record, after the publication.
  if (spare && !retired_tree) retired_tree = std::move(spare.mapped().ast);
  Parse parse = parse_text(uri, text, std::move(inc), edits, flag, options_.incremental_documents > 0,
                           current.no_data_marker && edits && edits->size() == 1 && no_marker_near(text, edits->front()));
  DocumentState record = minimal_state_from_rope(std::move(rope), std::move(text), new_version, counter);
  record.reuse_log =
      with_step(current.reuse_log, ReuseStep{counter.get(), generation, parse.reuse.value_or(perl::StatementReuse{})});
  if (parse.cancelled) return defer_parse(uri, std::move(record));
  const bool whole_text = parse.whole_text;
  adopt_parse(record, std::move(parse));

  FollowUp follow = follow_up_of(record, whole_text);
  RetiredDocument replaced;
  replaced.tree = std::move(retired_tree);
  {
    auto access = store_.lock();
    access.hand_retired_snapshots_to(replaced.snapshots);
    const DocumentState* now = access.find_keyed(key, uri);
    if (now && (now->generation->load() != generation || now->version > new_version)) {
      log(LogLevel::Debug, kTextSyncTarget,
          "Discarding stale parse result for " + uri + " (gen " + std::to_string(generation) +
              " != " + std::to_string(now->generation->load()) + " or version " + std::to_string(now->version) +
              " > " + std::to_string(new_version) + ")");
      if (hooks_.notify_parse_complete) hooks_.notify_parse_complete();
      return {};
    }
    // The replaced record and snapshots go to the caller, which frees them
    // after it has published.
    DocumentMap& map = access.map_for(key);
    auto it = map.find(key);
    if (it != map.end()) {
      replaced.record = std::move(it->second);
      it->second = std::move(record);
    } else {
      map.emplace(key, std::move(record));
    }
  }
  return parsed(uri, std::move(follow), std::move(replaced), key);
}


std::optional<ReplacedTree> TextSync::take_replaced_tree(std::string_view uri, RetiredDocument& replaced) {
  if (!replaced.record || !replaced.record->ast || replaced.record->parse_pending) return std::nullopt;
  DocumentState& old = *replaced.record;
  {
    std::lock_guard writer(store_.writer_mutex_);
    auto access = store_.lock();
    const DocumentState* doc = access.find(uri);
    if (!doc || !doc->incremental_state || !doc->incremental_tree_lent || !perl::can_catch_up(*doc->incremental_state))
      return std::nullopt;
  }
  // Snapshots of it that no reader holds any more share its tree: they go now.
  for (SharedSnapshot& snapshot : replaced.snapshots) {
    if (snapshot && snapshot->ast == old.ast && snapshot.use_count() == 1) snapshot.reset();
  }
  ReplacedTree out;
  out.ast = std::move(old.ast);
  out.text = std::move(old.text);
  out.errors = std::move(old.parse_errors);
  return out;
}

void TextSync::restore_incremental_tree(std::string_view uri, std::optional<ReplacedTree> previous) {
  decltype(spare_trees_)::node_type spare; // freed after the writer's turn
  std::lock_guard writer(store_.writer_mutex_);
  std::shared_ptr<perl::IncrementalState> inc;
  SharedTree tree;
  {
    auto access = store_.lock();
    const DocumentState* doc = access.find(uri);
    if (!doc || !doc->incremental_state) return;
    inc = doc->incremental_state;
    if (doc->incremental_tree_lent) tree = doc->ast;
  }
  // Outside the map's lock: only writers touch the incremental state, and
  // this one holds the writer's turn. The edit's bookkeeping needs the tree.
  if (tree) spare = spare_trees_.extract(base::uri_key(uri));
  const bool previous_free = previous && sole_holder(previous->ast);
  // The opened version's readers keep theirs: the spare copy takes its place.
  const bool from_spare = tree && !previous_free && spare && catch_up(*inc, spare.mapped(), *tree);
  if (tree && !from_spare && previous && !previous_free) {
    // Readers of the previous version still at work: the next change may
    // find it free.
    held_previous_.insert_or_assign(base::uri_key(uri), std::move(*previous));
    return;
  }
  if (tree && !from_spare && !(previous && catch_up(*inc, *previous, *tree))) inc->tree = *tree;
  perl::finish_edit(*inc);
  if (!tree) return;
  auto access = store_.lock();
  if (DocumentState* doc = access.get_document_keeping_snapshot(uri); doc && doc->incremental_state == inc) {
    doc->incremental_tree_lent = false;
  }
}

void TextSync::touch_incremental(const std::string& key) {
  std::erase(incremental_lru_, key);
  incremental_lru_.push_front(key);
  while (incremental_lru_.size() > options_.incremental_documents) {
    std::shared_ptr<perl::IncrementalState> dropped; // destroyed outside the lock
    {
      auto access = store_.lock();
      if (DocumentState* doc = access.get_document_keeping_snapshot(incremental_lru_.back())) {
        dropped = std::move(doc->incremental_state);
      }
    }
    held_previous_.erase(incremental_lru_.back());
    spare_trees_.erase(incremental_lru_.back());
    incremental_lru_.pop_back();
  }
}

SyncOutcome TextSync::reparse(std::string_view uri_view, ParseCancelFlag flag) {
  std::lock_guard writer(store_.writer_mutex_);
  const std::string uri(uri_view);
  std::optional<DocumentState> current = store_.copy_record(uri);
  if (!current || !current->parse_pending) return {};
  const std::uint32_t generation = current->generation->load();
  if (hooks_.notify_change) hooks_.notify_change();
  Parse parse = parse_text(uri, current->text, nullptr, std::nullopt, flag, false);
  if (parse.cancelled) {
    if (hooks_.notify_parse_complete) hooks_.notify_parse_complete();
    return {SyncStatus::ParseDeferred, std::nullopt, {}, {}};
  }
  DocumentState record = std::move(*current);
  const bool whole_text = parse.whole_text;
  adopt_parse(record, std::move(parse));
  FollowUp follow = follow_up_of(record, whole_text);
  {
    auto access = store_.lock();
    const DocumentState* now = access.find(uri);
    if (!now || now->generation->load() != generation) {
      if (hooks_.notify_parse_complete) hooks_.notify_parse_complete();
      return {};
    }
  }
  return parsed(uri, std::move(follow), store_record(uri, std::move(record)));
}

} // namespace vandrel::documents
