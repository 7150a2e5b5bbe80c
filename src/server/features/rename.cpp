// Rename on the core: one snapshot of the requesting document per request,
// the index waited for (bounded, no lock held) and judged once, then the
// engine (ide/rename) on plain data. File renames plan module-name edits on
// the texts as the editor holds them; the index follows once files moved.
#include "server/features/rename.hpp"
#include "server/features/navigation.hpp"

#include <cctype>
#include <algorithm>
#include <set>
#include <tuple>

#include <spdlog/spdlog.h>

#include "base/line_index.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "config/store/config_store.hpp"
#include "documents/document_store.hpp"
#include "ide/navigation/definition.hpp"
#include "ide/references/references.hpp"
#include "ide/rename/compiled_callers.hpp"
#include "ide/rename/delete_guard.hpp"
#include "ide/rename/rename_target.hpp"
#include "workspace/queries/semantic_queries.hpp"
#include "parser/support/source_file.hpp"
#include "perl/modules/module_rename.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "server/caches/module_resolutions.hpp"
#include "server/core.hpp"
#include "server/detail/degradation_label.hpp"
#include "server/detail/index_staleness.hpp"
#include "workspace/coordinator/index_coordinator.hpp"
#include "workspace/discovery/module_names.hpp"
#include "workspace/discovery/text_decode.hpp"
#include "workspace/installed/installed_modules.hpp"

namespace vandrel::server {

namespace {

constexpr std::string_view kRenameLog = "[vandrel::runtime::language::rename] ";
constexpr std::string_view kWorkspaceLog = "[vandrel::runtime::workspace] ";


// The state label of an index that is not ready.
std::string rename_state_label(const workspace::IndexState& state) {
  // The label ends up as the rename context's `index_label`, and `rename` asks for it only when
  // the state isn't `Ready`. The last line's "index ready" is what remains for a state that is
  // neither building nor degraded.
  if (const auto* building = std::get_if<workspace::Building>(&state)) {
    switch (building->phase) {
    case workspace::IndexPhase::Idle: return "index building (idle)";
    case workspace::IndexPhase::Scanning: return "index building (scanning workspace)";
    case workspace::IndexPhase::Indexing:
      // With 40 of 40 files indexed the label drops "(indexing files)", since no file is left to
      // count. A total of 0 means no count is known, so the label keeps it.
      return building->total > 0 && building->indexed >= building->total ? "index building"
                                                                         : "index building (indexing files)";
    }
  }
  if (const auto* degraded = std::get_if<workspace::Degraded>(&state)) return detail::degraded_index_label(degraded->reason);
  return "index ready";
}

// The module names of a file moved from `old_uri` to `new_uri`, when the
// file's text declares a package its old path ends with (`Mojo/DOM/CSS.pm`
// declaring `Mojo::DOM::CSS`): the new path under the same root gives the
// new name. None otherwise.
std::optional<std::pair<std::string, std::string>> module_names_from_package(std::string_view text,
                                                                            std::string_view old_uri,
                                                                            std::string_view new_uri) {
  if (!old_uri.ends_with(".pm") || !new_uri.ends_with(".pm")) return std::nullopt;
  // Goes through the text's `package ` words until one fits the old path, so a file that declares
  // several packages is matched by the one its path ends with, not by the first.
  for (std::size_t at = text.find("package "); at != std::string_view::npos; at = text.find("package ", at + 1)) {
    // A declaration counts at the very start of a line (or of the text) only. That passes over the
    // word in the middle of a comment or string line, and indented declarations as well.
    if (at > 0 && text[at - 1] != '\n') continue;
    std::size_t p = at + 8;
    while (p < text.size() && text[p] == ' ') ++p;
    std::size_t e = p;
    while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_' || text[e] == ':')) ++e;
    const std::string package(text.substr(p, e - p));
    if (package.empty()) continue;
    std::string path;
    for (std::size_t i = 0; i < package.size(); ++i) {
      // Turns `Mojo::DOM::CSS` into `Mojo/DOM/CSS`; the extra step of `i` skips the second colon
      // of the pair.
      if (package.compare(i, 2, "::") == 0) {
        path += '/';
        ++i;
      } else {
        path += package[i];
      }
    }
    // The leading slash makes the match begin at a whole path segment: a package `DOM` gives
    // `/DOM.pm`, which `MyDOM.pm` doesn't end with.
    path = "/" + path + ".pm";
    if (!old_uri.ends_with(path)) continue;
    const std::string_view root = old_uri.substr(0, old_uri.size() - path.size() + 1);
    if (!new_uri.starts_with(root)) return std::nullopt;
    std::string_view rest = new_uri.substr(root.size());
    // Three bytes are there to remove: `new_uri` ends with `.pm`, and the root ends with a slash,
    // so the suffix lies wholly after the root.
    rest.remove_suffix(3);
    std::string module;
    for (const char c : rest) {
      if (c == '/') module += "::";
      else module += c;
    }
    // A path can hold characters a Perl name can't, such as the hyphen in `My-Style.pm`; no module
    // name is made up for such a file.
    if (!ide::rename::is_perl_identifier(module, true)) return std::nullopt;
    return std::pair{package, module};
  }
  return std::nullopt;
}

// The folders a rename or safe delete may read a module's compiled code
// from: the workspace's folders and the document's include path.
base::PathRoots compiled_code_roots(config::ConfigStore& config, const std::string& uri, std::string_view text,
                                    std::size_t offset) {
  base::PathRoots roots;
  for (const auto& folder : config.workspace_folder_uris())
    if (const auto path = base::uri_to_fs_path(folder)) roots.add(*path);
  // Absolute entries are taken as they stand and relative ones are joined to the context's
  // workspace root, so `lib` under `/w` becomes `/w/lib`. With no include context the workspace
  // folders alone are the roots.
  if (const auto context = config.effective_inc_context_for_doc(uri, text, offset))
    for (const auto& entry : context->entries)
      roots.add(!entry.path.empty() && entry.path.front() == '/' ? std::filesystem::path(entry.path)
                                                                 : context->workspace_root / entry.path);
  return roots;
}

// Names what held the rename back, for the answer's record. Statuses without a case of their own
// share "no_edit", so a newly added status falls there until it is given one.
std::string rename_fallback_state(ide::rename::RenameStatus status) {
  switch (status) {
  case ide::rename::RenameStatus::Edits: return "none";
  case ide::rename::RenameStatus::Ambiguous: return "ambiguous_identity";
  case ide::rename::RenameStatus::IndexNotReady: return "workspace_index";
  default: return "no_edit";
  }
}

} // namespace

// Works on the snapshot and its tree alone. No index is read or waited for, so this answers at
// once while the workspace is still being indexed; `rename` makes the wider checks later.
FeatureResult<std::optional<PrepareRenameResult>> Core::prepare_rename(const PositionQuery& query) {
  auto doc = snapshot(query.uri);
  if (!doc || !doc->ast) return std::optional<PrepareRenameResult>{};
  const std::size_t offset = doc->line_starts.position_to_offset(doc->text, query.position.line, query.position.character);
  const auto answer = ide::rename::prepare_rename(doc->text, doc->ast.get(), offset);
  if (!answer) return std::optional<PrepareRenameResult>{};
  const base::LineIndex lines(doc->text);
  const auto s = lines.offset_to_position(answer->start);
  const auto e = lines.offset_to_position(answer->end);
  return std::optional<PrepareRenameResult>(
      PrepareRenameResult{answer->placeholder, base::WireRange{{s.line, s.column}, {e.line, e.column}}});
}

// Gathers what the planner needs (tree, symbols, index state, a way to read other files), lets
// `plan_rename` decide, then adds the versions of the open files it edits. A document that isn't
// open or has no tree gives an empty answer, not an error.
FeatureResult<std::optional<RenameAnswer>> Core::rename(const RenameQuery& query, const base::CancelToken& cancel) {
  auto opened = open_request(query.at);
  if (!opened) return base::Err(std::move(opened.error()));
  if (!opened.value()) return std::optional<RenameAnswer>{};
  const NavigationRequest& r = *opened.value();
  if (!r.doc->ast) return std::optional<RenameAnswer>{};

  ide::rename::RenameContext context;
  context.document = ide::navigation::NavigationDocument{r.uri, r.doc->text, r.doc->ast.get()};
  const auto semantics = document_semantics(r.uri);
  // The semantics may belong to another parse of the same document. Comparing the tree pointers
  // makes sure the symbol table describes the very tree whose offsets are used here; otherwise the
  // planner gets no table from this call.
  if (semantics && semantics->tree.get() == r.doc->ast.get()) context.document.symbols = &semantics->table;
  bool ready = false;
  if (!index_coordinator_) {
    context.index_state = ide::rename::RenameIndexState::Absent;
    context.index_label = "no workspace index";
  } else {
    // The wait holds no lock; the state is judged once, after it, with the
    // open documents' latest texts in the index.
    index_coordinator_->wait_for_index_ready_if_building();
    settle_index_jobs();
    const auto state = index_coordinator_->state();
    if (std::holds_alternative<workspace::Ready>(state)) {
      if (detail::index_stale_for_document(*documents_, index_coordinator_.get(), r.uri, r.doc->text)) {
        context.index_state = ide::rename::RenameIndexState::Stale;
        context.index_label = "index stale";
      } else {
        context.index_state = ide::rename::RenameIndexState::Ready;
        ready = true;
      }
    } else {
      context.index_state = ide::rename::RenameIndexState::NotReady;
      context.index_label = rename_state_label(state);
      spdlog::debug("{}Rename: partial-index workspace facts cannot authorize package-local live edits, using "
                    "same-file only reason={}",
                    kRenameLog, context.index_label);
    }
  }
  // Staleness is already folded into `ready`, so `false` is passed for it here. On a stale or
  // unfinished index `ready` is false, and neither the services nor `text_of` below get the index;
  // the state and label set above tell the planner why.
  context.services = navigation_services(r, false, ready, cancel);
  const workspace::WorkspaceIndex* index = ready ? &index_coordinator_->index() : nullptr;
  context.text_of = [this, index](const std::string& uri) -> std::optional<std::string> {
    // An open document's text wins over the indexed one, because edits must fit what the editor
    // holds, unsaved changes included.
    if (auto open = snapshot(uri)) return open->text;
    return ide::navigation::workspace_document_text(index, uri);
  };
  // Captures `r` by reference, which is valid because `opened` outlives `context`. Don't keep this
  // callback beyond the call. The roots are gathered when the planner asks, not for each rename.
  context.library_roots = [this, &r] { return compiled_code_roots(*config_, r.uri, r.doc->text, r.offset); };
  RenameAnswer answer;
  answer.outcome = ide::rename::plan_rename(context, r.offset, query.new_name);
  // Files that aren't open get no entry in `versions`, so a missing version means the edit is for
  // a file the editor doesn't hold.
  for (const auto& f : answer.outcome.files)
    if (auto open = snapshot(f.uri)) answer.versions[f.uri] = open->version;
  answer.fallback_state = rename_fallback_state(answer.outcome.status);
  spdlog::debug("{}Rename answered uri={} symbol={} reason={} edits={}{}{}", kRenameLog, r.uri, answer.outcome.symbol,
                answer.outcome.reason, answer.outcome.edit_count(), answer.outcome.message.empty() ? "" : " why=",
                answer.outcome.message);
  // Checked after planning as well, so that a plan cut short by a cancel is not handed out as a
  // complete answer.
  if (cancel.is_cancelled()) return base::Err(cancelled("rename"));
  return std::optional<RenameAnswer>(std::move(answer));
}

// Holds two texts per file: `base` as found and `working` as rewritten so far. Renames are applied
// in turn to `working`, so one file can take edits from several of them, and the edits returned
// are the difference between the two at the end.
FileRenamePlan Core::plan_file_renames(const std::vector<std::pair<std::string, std::string>>& renames) {
  struct Entry {
    std::string base;
    std::string working;
  };
  std::map<std::string, Entry> plan;
  const workspace::WorkspaceIndex* index = index_coordinator_ ? &index_coordinator_->index() : nullptr;
  // Loads a file's text on first use and returns the same entry afterwards. The pointer stays
  // valid while other files are added, because a `std::map` doesn't move its elements. Null means
  // neither an open document nor the index has the text, and callers skip that file.
  const auto entry = [&](const std::string& uri) -> Entry* {
    if (const auto it = plan.find(uri); it != plan.end()) return &it->second;
    std::optional<std::string> text;
    if (auto open = snapshot(uri)) text = open->text;
    else text = ide::navigation::workspace_document_text(index, uri);
    if (!text) return nullptr;
    return &plan.emplace(uri, Entry{*text, *text}).first->second;
  };
  const auto rewrite = [](Entry& e, const std::string& from, const std::string& to) {
    const auto edits = perl::plan_module_rename_edits(e.working, from, to);
    if (!edits.edits.empty()) e.working = perl::apply_module_rename_edits(e.working, edits.edits);
  };
  FileRenamePlan out;
  for (const auto& [old_uri, new_uri] : renames) {
    spdlog::debug("{}File rename: {} -> {}", kWorkspaceLog, old_uri, new_uri);
    std::string from = workspace::path_to_module_name(old_uri);
    std::string to = workspace::path_to_module_name(new_uri);
    // Reads `base`, not `working`: an earlier rename in the same request may have rewritten the
    // package line, which would then no longer match the old path.
    if (Entry* e = entry(old_uri)) {
      // Outside a `lib` folder the module's name is what the file declares
      // and its path ends with; the new name takes the same root.
      if (auto moved = module_names_from_package(e->base, old_uri, new_uri)) std::tie(from, to) = *moved;
    }
    // When either path gives no module name there is nothing to replace, and an empty `from` would
    // match everywhere in the search below.
    if (from.empty() || to.empty()) continue;
    if (Entry* e = entry(old_uri)) rewrite(*e, from, to);
    if (index)
      for (const auto& dependent : index->find_dependents(from))
        if (Entry* e = entry(dependent)) rewrite(*e, from, to);
    // Open documents the plan leaves alone that still name the old module.
    bool warned = false;
    for (const auto& [key, doc] : documents_->snapshots()) {
      // URIs are compared through `uri_key`, since the editor and the index may spell the same
      // file differently. `warned` stops the search, so one rename gives at most one warning
      // however many documents mention the module.
      if (warned || !doc || base::uri_key(key) == base::uri_key(old_uri)) continue;
      bool planned = false;
      for (const auto& [uri, e] : plan) planned = planned || base::uri_key(uri) == base::uri_key(key);
      if (planned) continue;
      const std::string_view text = doc->text;
      // A colon counts as part of a name, so `Foo::Bar` isn't reported inside `Foo::Bar::Baz`.
      // Bytes from 0x80 up count too, as they belong to non-ASCII characters in UTF-8.
      const auto word = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == ':' || c >= 0x80; };
      for (std::size_t at = text.find(from); at != std::string_view::npos && !warned; at = text.find(from, at + 1)) {
        const bool before = at > 0 && word(static_cast<unsigned char>(text[at - 1]));
        const std::size_t end = at + from.size();
        const bool after = end < text.size() && word(static_cast<unsigned char>(text[end]));
        if (!before && !after) warned = true;
      }
    }
    if (warned)
      out.warnings.push_back("Some references to '" + from +
                             "' may not have been updated. String literals, comments, and dynamic method calls are "
                             "not automatically rewritten. Use find-and-replace to update them manually.");
  }
  for (const auto& warning : out.warnings) show_message(2, warning);
  // A text with n line breaks gives n + 1 pieces: "a\nb\n" becomes "a", "b" and "". A carriage
  // return stays with its line. The pieces are views into the plan's texts, so the plan must not
  // change while they are used.
  const auto split = [](std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') {
        lines.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    lines.push_back(text.substr(start));
    return lines;
  };
  for (const auto& [uri, e] : plan) {
    if (e.base == e.working) continue;
    const auto old_lines = split(e.base), new_lines = split(e.working);
    auto& edits = out.changes[uri];
    // Lines are paired by number, which relies on module-name edits staying within their line.
    // Each changed line is then replaced whole.
    for (std::size_t i = 0; i < std::min(old_lines.size(), new_lines.size()); ++i) {
      if (old_lines[i] == new_lines[i]) continue;
      std::uint32_t units = 0;
      const std::string_view line = old_lines[i];
      for (std::size_t b = 0; b < line.size(); ++b) {
        const auto c = static_cast<unsigned char>(line[b]);
        // Counts the old line's length in UTF-16 units, as editor columns are. Continuation bytes
        // add nothing, and a lead byte from 0xF0 starts a character that takes two units. The
        // bytes 61 C3 A9 F0 9F 98 80 give 1 + 1 + 2 = 4.
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
      }
      edits.push_back(FileRenameLineEdit{static_cast<std::uint32_t>(i), units, std::string(new_lines[i])});
    }
  }
  return out;
}

void Core::files_renamed(const std::vector<std::pair<std::string, std::string>>& renames) {
  // Remembered module resolutions may point at the old paths, so they are dropped even when there
  // is no index to update.
  module_resolutions_->forget_all();
  if (!index_coordinator_) return;
  // An index job still waiting for an old name's text runs before the name
  // leaves the index, not after (when it would bring it back).
  settle_index_jobs();
  auto& index = index_coordinator_->index();
  for (const auto& [old_uri, new_uri] : renames) {
    spdlog::debug("{}File renamed: {} -> {}", kWorkspaceLog, old_uri, new_uri);
    // Paired with `notify_parse_complete` at the loop's end. Nothing in between leaves the loop
    // early, so the pair stays matched when the file isn't Perl or can't be read; keep it so when
    // adding steps.
    index_coordinator_->notify_change();
    // The index may hold the file under another spelling of its URI; a variant left behind would
    // keep the old file's symbols. A file renamed to a non-Perl name is removed here and not added
    // again.
    for (const auto& key : base::uri_key_variants(old_uri)) index.remove_file(key);
    if (parser::is_perl_source_uri(new_uri))
      if (const auto path = base::uri_to_fs_path(new_uri)) {
        // Reads the new path from disk, so this must run after the files have moved. On failure
        // the old entry is already gone and the new file stays unindexed by this call.
        if (auto text = workspace::read_text_with_encoding_fallback(*path)) {
          auto indexed = index.index_file_with_generation(new_uri, *text, 0);
          if (indexed) spdlog::debug("{}Indexed renamed file: {}", kWorkspaceLog, new_uri);
          else spdlog::warn("{}Failed to index renamed file {}: {}", kWorkspaceLog, new_uri, indexed.error());
        } else {
          spdlog::debug("{}Failed to read renamed file for indexing ({}): {}", kWorkspaceLog, path->string(),
                        text.error().message());
        }
      }
    index_coordinator_->notify_parse_complete();
  }
}

} // namespace vandrel::server

namespace vandrel::server {

// Where code in the open documents or the workspace's indexed files names
// `name` for a call by name, as a message; none when nowhere. Only texts
// holding the name are lexed.
namespace {

// Looks at the requesting document first, then the other open ones, then the indexed files, and
// stops at the first text that names the sub. The message therefore gives one place, not a full
// list.
std::optional<std::string> named_for_call_by_name(documents::DocumentStore& documents, const std::string& uri,
                                                  std::string_view text, std::string_view name, std::string_view package,
                                                  const workspace::WorkspaceIndex* index) {
  // Keeps a file from being checked twice under different spellings. Since open documents are
  // entered before indexed files, the editor's text is judged and the index's older copy of it is
  // skipped.
  std::set<std::string> seen{base::uri_key(uri)};
  const auto check = [&](const std::string& where, std::string_view body,
                         bool own = false) -> std::optional<std::string> {
    const auto uses = ide::rename::sub_named_in_code(body, name, own, package);
    if (uses.empty()) return std::nullopt;
    const base::LineIndex lines{std::string(body)};
    const auto at = lines.offset_to_position(uses.front().at);
    return "'" + std::string(name) + "' is named for a call by name (" + uses.front().how + ") at line " +
           std::to_string(at.line + 1) + " of " + where;
  };
  if (auto found = check(uri, text, true)) return found;
  for (const auto& [key, open] : documents.snapshots()) {
    if (!open || !seen.insert(base::uri_key(key)).second) continue;
    if (auto found = check(key, open->text)) return found;
  }
  // Without a ready index the search ends with the open documents; none then says nothing about
  // files that are closed.
  if (!index) return std::nullopt;
  for (const auto& folder : index->workspace_folders())
    for (const auto& form : base::uri_key_variants(folder))
      for (const auto& key : index->files_in_folder(form)) {
        if (!seen.insert(base::uri_key(key)).second) continue;
        const auto lines = index->document_store().lines_by_key(key);
        if (!lines) continue;
        if (auto found = check(key, lines->text())) return found;
      }
  return std::nullopt;
}

// Why compiled code the document's package loads calls `package::name` by
// its name (Encode.so's `Encode::define_encoding`); none otherwise.
std::optional<std::string> compiled_code_caller(config::ConfigStore& config, const std::string& uri,
                                                std::string_view text, std::size_t offset, std::string_view package,
                                                std::string_view name) {
  // The text test comes first because it needs no paths; the include path is worked out only for a
  // document that loads compiled code.
  if (!workspace::installed::loads_compiled_code(text)) return std::nullopt;
  const auto path = base::uri_to_fs_path(uri);
  if (!path) return std::nullopt;
  const auto file =
      ide::rename::compiled_code_naming(*path, text, package, name, compiled_code_roots(config, uri, text, offset));
  if (!file) return std::nullopt;
  return ide::rename::compiled_caller_reason(package, name, *file);
}

} // namespace

// Collects blockers in stages: the index's facts, then found references, then calls by name and
// mentions in comments. Absent `blockers` means the facts gave no verdict, while an empty list
// means the stages found nothing; callers must keep the two apart. The proof at the end is
// separate and needs no index.
SafeDeleteReport Core::safe_delete(const PositionQuery& query, bool proof, const base::CancelToken& cancel) {
  SafeDeleteReport report;
  report.uri = query.uri;
  auto doc = snapshot(query.uri);
  if (!doc || !doc->ast) return report;
  const std::size_t offset = doc->line_starts.position_to_offset(doc->text, query.position.line, query.position.character);
  const auto token = ide::rename::rename_token_at(doc->text, offset);
  // Fact positions are 32 bits wide, so an offset beyond that is refused here, before the cast
  // further down could cut it short.
  if (!token || offset > 0xFFFFFFFFu) return report;
  report.symbol = token->text;
  report.offset = offset;
  const std::string name(ide::rename::strip_perl_sigil(token->text));

  // The facts' plan, on a ready index only; the locks are the index's own,
  // released before anything else runs.
  bool ready = false;
  if (index_coordinator_) {
    index_coordinator_->wait_for_index_ready_if_building();
    ready = index_coordinator_->is_ready();
  }
  const workspace::WorkspaceIndex* index = ready ? &index_coordinator_->index() : nullptr;
  if (index)
    if (const auto stored = index->document_store().get(query.uri)) {
      // The file id is hashed from the URI as the index stored it, not as the request spells it,
      // so that the id matches the one its facts carry.
      const auto file = workspace::hash_uri_to_file_id(stored->uri);
      const auto at = static_cast<std::uint32_t>(offset);
      report.blockers = index->with_semantic_queries_for_uri(
          query.uri,
          [&](const workspace::queries::WorkspaceSemanticQueries& q)
              -> std::optional<std::vector<ide::refactor::DeleteBlocker>> {
            std::optional<workspace::facts::EntityId> entity;
            if (const auto e = q.symbol_at(file, at)) entity = e->first.id;
            // When no symbol sits exactly at the offset, the name is looked up with the cursor as
            // context and the first candidate is taken. If that finds nothing either, `blockers`
            // stays absent and the later stages are skipped.
            if (!entity) {
              workspace::queries::DefinitionQueryContext context;
              context.position = std::pair{at, file};
              const auto candidates = q.definitions(name, context);
              if (!candidates.empty()) entity = candidates.front().entity;
            }
            if (!entity) return std::nullopt;
            std::vector<ide::refactor::DeleteBlocker> out;
            for (const auto& b : q.safe_delete_plan(*entity).blockers)
              out.push_back({std::string(workspace::facts::name_of(b.reason)), b.message});
            return out;
          });
    }
  // The identity guard fails closed: the sites the references engine finds
  // (any file, in code) block as well, whatever the facts said.
  if (report.blockers && !cancel.is_cancelled()) {
    ide::navigation::NavigationDocument document{query.uri, doc->text, doc->ast.get()};
    const NavigationRequest request{query.uri, doc, offset, query.position};
    const auto services = navigation_services(request, false, ready, cancel);
    ide::references::ReferenceQuery refs_query;
    // The declaration is what the delete removes, so counting it would make every sub block its
    // own delete.
    refs_query.include_declaration = false;
    const auto found = ide::references::find_reference_locations(document, offset, services, refs_query);
    // The facts may have reported references already; a second entry with the same reason would
    // only repeat it.
    const bool listed = std::any_of(report.blockers->begin(), report.blockers->end(),
                                    [](const auto& b) { return b.reason == "ReferencesExist"; });
    if (!found.locations.empty() && !listed)
      report.blockers->push_back({"ReferencesExist", "'" + name + "' is still used in " +
                                                         std::to_string(found.locations.size()) + " place(s)"});
    // Calls no reference lists, asked of a delete nothing else blocks:
    // perl's own by the name, and code naming the sub for a call by name at
    // run time (`can('x')`, `\&x`, `sort x @l`).
    if (report.blockers->empty()) {
      const std::string package = semantic::package_in_node(*doc->ast, offset, "main");
      // The chain stops at its first hit, so at most one blocker is added. It runs from a check on
      // the name alone, through compiled code, to reading the workspace's texts.
      if (auto why = ide::rename::perl_calls_by_name(name))
        report.blockers->push_back({"DynamicBoundary", std::move(*why)});
      else if (auto compiled = compiled_code_caller(*config_, query.uri, doc->text, offset, package, name))
        report.blockers->push_back({"DynamicBoundary", std::move(*compiled)});
      else if (auto where = named_for_call_by_name(*documents_, query.uri, doc->text, name, package, index))
        report.blockers->push_back({"DynamicBoundary", std::move(*where)});
      else if (doc->ast) {
        // A comment naming the sub, outside the lines the delete takes,
        // would be left speaking of a sub that is gone.
        const auto own = ide::refactor::subroutine_delete_range(doc->text, *doc->ast, offset, name);
        // With no delete range both bounds are 0, an empty span, so no comment is left out of the
        // search.
        if (const auto at = ide::rename::sub_named_in_comment(doc->text, name, own ? own->start : 0,
                                                              own ? own->end : 0)) {
          const base::LineIndex lines(doc->text);
          report.blockers->push_back({"ReferencesExist", "'" + name + "' is named in a comment at line " +
                                                             std::to_string(lines.offset_to_position(*at).line + 1)});
        }
      }
    }
  }
  if (proof) {
    const auto range = ide::refactor::subroutine_delete_range(doc->text, *doc->ast, offset, name);
    report.proof = ide::refactor::prove_delete(doc->text, range, doc->parse_errors.size());
    // An unavailable proof has no range to report, so `delete_range` and `delete_start` keep their
    // defaults.
    if (report.proof->state != ide::refactor::DeleteProofState::Unavailable) {
      const base::LineIndex lines(doc->text);
      const auto s = lines.offset_to_position(report.proof->range.start);
      const auto e = lines.offset_to_position(report.proof->range.end);
      report.delete_range = base::WireRange{{s.line, s.column}, {e.line, e.column}};
      report.delete_start = report.delete_range.start;
    }
  }
  return report;
}

} // namespace vandrel::server
