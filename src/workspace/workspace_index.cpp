// Indexing one file, removing one, and the name-based queries. Parsing and
// the tree walks run before any lock of the index is taken; only the commit
// holds `files` (and, inside it, the two global maps).
//
// The global definition lists stay sorted (subroutines and methods first,
// then constants, then the rest; each by URI and position) and free of
// neighbouring duplicates after every change. A commit merges its own new
// candidates into the lists it touched; the others are already in order.
#include "workspace/workspace_index.hpp"

#include "base/siphash.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "base/white_space.hpp"
#include "parser/parse.hpp"
#include "semantic/symbol_kind.hpp"
#include "workspace/folder_uris.hpp"
#include "workspace/index_visitor.hpp"
#include "workspace/symbol_decls.hpp"

#include <algorithm>
#include <mutex>
#include <tuple>

namespace vandrel::workspace {
namespace {

// A lower class sorts first. `find_definition` returns the front of a list, so a subroutine `max`
// in b.pm wins over a constant `max` in a.pm, whatever their URIs.
int priority_class(std::uint8_t kind) {
  using semantic::SymbolKind;
  using semantic::to_byte;
  if (kind == to_byte(SymbolKind::Subroutine) || kind == to_byte(SymbolKind::Method)) return 0;
  if (kind == to_byte(SymbolKind::Constant)) return 1;
  return 2;
}

// The tuple holds references into `r`, so it must be used while `r` is still alive. The
// comparisons below do so within one expression.
auto position_key(const IndexRange& r) { return std::tie(r.start.line, r.start.column, r.end.line, r.end.column); }

// Definition order: priority class of the kind, then URI bytes, then lines
// and columns (byte offsets take no part).
template <class Candidate>
bool candidate_less(const Candidate& a, const Candidate& b) {
  const int pa = priority_class(a.kind), pb = priority_class(b.kind);
  if (pa != pb) return pa < pb;
  // Candidates of one commit share a single URI string, so equal pointers skip the text
  // comparison. Different pointers may still hold the same text, and then the position decides.
  if (a.uri != b.uri) {
    if (const int c = a.uri->compare(*b.uri); c != 0) return c < 0;
  }
  return position_key(a.range) < position_key(b.range);
}

// Duplicates: same URI, same range including byte offsets, same kind.
template <class Candidate>
bool candidate_same(const Candidate& a, const Candidate& b) {
  // Stricter than `candidate_less`, which ignores byte offsets: two entries can tie in order and
  // still both stay in the list.
  return a.kind == b.kind && a.range == b.range && (a.uri == b.uri || *a.uri == *b.uri);
}

// Location order: URI bytes, then start line and column, end line and column.
bool location_less(std::string_view a_uri, const IndexRange& a, std::string_view b_uri, const IndexRange& b) {
  if (const int c = a_uri.compare(b_uri); c != 0) return c < 0;
  return position_key(a) < position_key(b);
}

// One site: URI and lines and columns, byte offsets left out.
struct Site {
  // A view, not a copy. The string it points into must stay alive and unchanged for as long as the
  // set that holds the site.
  std::string_view uri;
  std::uint32_t start_line, start_column, end_line, end_column;
  bool operator==(const Site&) const = default;
};
struct SiteHash {
  std::size_t operator()(const Site& s) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(s.uri);
    for (const std::uint32_t v : {s.start_line, s.start_column, s.end_line, s.end_column})
      h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};
Site site_of(std::string_view uri, const IndexRange& r) {
  return Site{uri, r.start.line, r.start.column, r.end.line, r.end.column};
}

// The text after the last "::", or none for a name without one.
std::optional<std::string_view> bare_name(std::string_view name) {
  // `A::B::c` gives `c`, while `c` alone gives none. A name that ends in "::" gives an empty text,
  // which is not the same as none. The result points into `name`.
  const auto cut = name.rfind("::");
  if (cut == std::string_view::npos) return std::nullopt;
  return name.substr(cut + 2);
}

std::string sigil_of(std::uint8_t kind) {
  return std::string(semantic::sigil(static_cast<semantic::SymbolKind>(kind)));
}

// Depends on the numbering of `SymbolKind`: the variable kinds must keep the bytes 0 to 2, or
// symbols get the wrong name and range when a file is indexed.
bool is_variable_kind(std::uint8_t kind) { return kind <= 2; }

// True for a `file` URL with an empty host whose path holds only characters
// the URL serialisation keeps as they are, and no dot segments: it is its
// own serialisation (as the URLs the indexing run builds from paths are).
bool is_serialized_file_url(std::string_view uri) {
  if (!uri.starts_with("file:///")) return false;
  // `%` is not among the plain characters, so a URI with an escape such as `%20` is left to the
  // full URL parser.
  for (const char c : uri.substr(8)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~/!$&'()*+,;=:@").find(c) != std::string_view::npos;
    if (!plain) return false;
  }
  const std::string_view path = uri.substr(7);
  return path.find("/./") == std::string_view::npos && path.find("/../") == std::string_view::npos &&
         !path.ends_with("/.") && !path.ends_with("/..");
}

// The text form of the URL a file was indexed under; a text that is no URL
// (a plain path) is kept as trimmed.
std::string serialized_uri(std::string_view uri) {
  const std::string_view trimmed = base::trim_unicode_white_space(uri);
  // Skips the URL parser for the common case. This holds only while `is_serialized_file_url`
  // accepts nothing that the serialiser would change.
  if (is_serialized_file_url(trimmed)) return std::string(trimmed);
  const auto parsed = base::parse_url(trimmed);
  return parsed ? parsed->serialize() : std::string(trimmed);
}

} // namespace

void WorkspaceIndex::set_workspace_folders(std::vector<std::string> folder_uris) {
  std::unique_lock lock(folders_mutex_);
  folders_ = std::move(folder_uris);
}

std::vector<std::string> WorkspaceIndex::workspace_folders() const {
  std::shared_lock lock(folders_mutex_);
  return folders_;
}

std::optional<std::string> WorkspaceIndex::folder_for(std::string_view uri) const {
  std::shared_lock lock(folders_mutex_);
  const std::string* best = nullptr;
  for (const auto& f : folders_) {
    if (uri_is_under_folder(f, uri) && (!best || f.size() > best->size())) best = &f;
  }
  return best ? std::optional<std::string>(*best) : std::nullopt;
}

void WorkspaceIndex::store_document(const std::string& key, const std::string& uri_text, std::string_view text) {
  documents_.modify([&](DocumentStore::Map& documents) {
    auto it = documents.find(key);
    if (it != documents.end()) {
      // A text the editor sent (version 2 and up) is newer than the disk's.
      if (it->second.version > 1) return;
      it->second.version = 1;
      // A new line index replaces the old one instead of being changed in place, so whoever still
      // shares the old pointer keeps a consistent index.
      it->second.line_index = std::make_shared<const base::LineIndex>(std::string(text));
      return;
    }
    documents[key] = Document{uri_text, 1, std::make_shared<const base::LineIndex>(std::string(text))};
  });
}

// Work goes in three stages: a short check for unchanged content, then parsing and both walks
// without the files lock, then a commit under it. A failure before the commit leaves the file's
// previous entry and its global records as they were.
base::Result<std::monostate, std::string> WorkspaceIndex::index_file_with_generation(std::string_view uri,
                                                                                     std::string_view text,
                                                                                     std::uint32_t generation) {
  // Two forms of the URI are used from here on: `uri_text` is what the records carry and show,
  // `key` is what the maps are looked up by. Different texts can share one key.
  const std::string uri_text = serialized_uri(uri);
  const std::string key = base::uri_key(uri_text);
  if (key.empty()) return base::Err(std::string("empty file URI"));
  const std::uint64_t hash = base::content_hash(text);
  {
    // An exclusive lock although this mostly reads, because an unchanged file still has its
    // generation raised. `max` stops a late call with an older generation from setting it back.
    std::unique_lock lock(files_mutex_);
    auto it = files_.find(key);
    if (it != files_.end() && it->second.content_hash == hash) {
      it->second.generation = std::max(it->second.generation, generation);
      return std::monostate{};
    }
  }

  // Stored before parsing, so the text is available even when the parser gives up on it.
  store_document(key, uri_text, text);
  const auto outcome = parser::parse(text);
  if (outcome.fatal) return base::Err("Parse error: " + outcome.fatal->display());
  const auto document = documents_.get(uri_text);
  // The document can be gone again by now: `remove_file` drops it without waiting for an indexing
  // run that has not reached its commit.
  if (!document) return base::Err(std::string("Document not found"));
  const base::LineIndex& lines = *document->line_index;
  PositionCursor positions(lines);

  FileIndex entry;
  entry.uri = uri_text;
  // Takes the folders lock, so it is done here, before the files lock, and one answer serves every
  // symbol of the file.
  entry.folder_uri = folder_for(uri_text);
  entry.content_hash = hash;
  entry.generation = generation;

  for (auto& decl : extract_symbol_decls(outcome.tree, std::string("main"))) {
    const bool variable = is_variable_kind(decl.kind);
    // A variable's range is the variable itself: for `my $x = 1` it covers `$x`, not the
    // declaration. Other kinds keep the span of the whole declaration.
    const base::ByteSpan span = variable && decl.name_span ? *decl.name_span : decl.span;
    WorkspaceSymbol symbol;
    symbol.range = positions.range(span);
    // Variables are stored with their sigil, so `our $x` in package Foo has the name `$x`, but its
    // qualified name is `Foo::x`, without one.
    symbol.name = variable ? sigil_of(decl.kind) + decl.name : std::move(decl.name);
    // A `my` or `state` variable belongs to its scope and not to a package, so it gets no
    // qualified name and cannot be found as `Foo::x`.
    const bool lexical = decl.declarator && (*decl.declarator == "my" || *decl.declarator == "state");
    if (!lexical && !decl.qualified_name.empty()) symbol.qualified_name = std::move(decl.qualified_name);
    if (decl.kind != semantic::to_byte(semantic::SymbolKind::Package)) symbol.container_name = std::move(decl.container);
    symbol.uri = uri_text;
    symbol.workspace_folder_uri = entry.folder_uri;
    symbol.kind = decl.kind;
    // The declaration is also a reference of kind `Definition`: `find_references` therefore lists
    // it, while `count_usages` leaves it out by that kind. It must come before the move below,
    // which empties `symbol`.
    record_reference(entry, symbol.name, ReferenceKind::Definition, symbol.range);
    entry.symbols.push_back(std::move(symbol));
  }
  IndexVisitor(lines).visit_node(outcome.tree, entry);
  // Needs the finished entry, symbols and references both, and must run before the commit moves
  // `entry` into the map.
  FileFacts facts = build_file_facts(uri_text, entry);

  // One string shared by all definitions and references that this commit adds to the global maps.
  const auto shared_uri = std::make_shared<const std::string>(uri_text);
  // Lock order is files, then definitions, then references. Code that holds a later one must not
  // wait for an earlier one, or two threads can block each other.
  std::unique_lock files_lock(files_mutex_);
  if (auto previous = files_.find(key); previous != files_.end()) {
    {
      std::unique_lock lock(references_mutex_);
      // The previous entry's records carry the text it was indexed under,
      // which may be another form of the same key (a drive letter's case).
      remove_file_global_refs(global_references_, previous->second.references, previous->second.uri);
    }
    // Released at the end of this block and taken again for the additions. The files lock is held
    // throughout, so no other commit can come in between.
    std::unique_lock lock(definitions_mutex_);
    incremental_remove_symbols(files_, global_definitions_, previous->second);
  }
  // Replaces a previous entry, so `previous` must not be read after this. `stored` stays valid
  // because the files lock is held to the end.
  const FileIndex& stored = files_.insert_or_assign(key, std::move(entry)).first->second;
  std::unique_lock definitions_lock(definitions_mutex_);
  add_definitions(global_definitions_, stored, shared_uri);
  {
    std::unique_lock lock(references_mutex_);
    for (const auto& [name, refs] : stored.references) {
      auto it = global_references_.find(name);
      if (it == global_references_.end()) it = global_references_.emplace(name, std::vector<StoredLocation>{}).first;
      // These lists grow in commit order and are not sorted here; `find_references` sorts its
      // result. The definition lists differ, because `find_definition` reads their front.
      for (const auto& ref : refs) it->second.push_back(StoredLocation{shared_uri, ref.range});
    }
  }
  // Runs with the files and definitions locks still held, so it must not call a query that takes
  // either of them.
  commit_file_facts(key, uri_text, std::move(facts));
  return std::monostate{};
}

void WorkspaceIndex::sort_definitions(std::vector<StoredCandidate>& list) {
  // Sorting has to come first, since `unique` compares neighbours only.
  std::stable_sort(list.begin(), list.end(), candidate_less<StoredCandidate>);
  list.erase(std::unique(list.begin(), list.end(), candidate_same<StoredCandidate>), list.end());
}

void WorkspaceIndex::add_definitions(Definitions& definitions, const FileIndex& entry,
                                     const std::shared_ptr<const std::string>& uri) {
  // Each touched list: its length before this file's candidates, so that
  // only the new tail is sorted and then merged into the sorted head.
  std::vector<std::pair<std::vector<StoredCandidate>*, std::size_t>> touched;
  const auto append = [&](const std::string& name, const WorkspaceSymbol& symbol) {
    auto it = definitions.find(name);
    if (it == definitions.end()) it = definitions.emplace(name, std::vector<StoredCandidate>{}).first;
    auto& list = it->second;
    // The length is noted before the first append, so it marks where the old entries end. The
    // stored pointers need a map that keeps its values in place while further names are added.
    if (std::none_of(touched.begin(), touched.end(), [&](const auto& t) { return t.first == &list; }))
      touched.emplace_back(&list, list.size());
    list.push_back(StoredCandidate{uri, symbol.range, symbol.kind});
  };
  for (const auto& symbol : entry.symbols) {
    // A symbol is filed under both names: sub `bar` in Foo under `Foo::bar` and `bar`. For a
    // package or a label the two are equal, so the same candidate enters one list twice and is
    // reduced to one below.
    if (symbol.qualified_name) append(*symbol.qualified_name, symbol);
    append(symbol.name, symbol);
  }
  for (auto& [list, head] : touched) {
    // A stable sort of head + tail equals sorting the tail alone and merging:
    // the head is sorted, and merging keeps head elements before equal tail
    // ones. Files mostly arrive in URI order, so the tail usually just
    // follows the head and no merge is needed.
    const auto middle = list->begin() + static_cast<std::ptrdiff_t>(head);
    std::stable_sort(middle, list->end(), candidate_less<StoredCandidate>);
    if (head == 0 || !candidate_less(*middle, *std::prev(middle))) {
      // Starting at the last old entry catches a new candidate that repeats it: head [a, b] and
      // tail [b, c] become [a, b, c]. The entries before it are already free of neighbouring
      // duplicates.
      const auto from = head == 0 ? middle : std::prev(middle);
      list->erase(std::unique(from, list->end(), candidate_same<StoredCandidate>), list->end());
    } else {
      // Reached when the new candidates sort before the end of the head, for example a subroutine
      // added to a list that held only constants.
      std::inplace_merge(list->begin(), middle, list->end(), candidate_less<StoredCandidate>);
      list->erase(std::unique(list->begin(), list->end(), candidate_same<StoredCandidate>), list->end());
    }
  }
}

// Removes the file's candidates name by name. If that empties a list, the whole map is built again
// from the entries in `files`, so the cost then grows with the workspace and not with the file.
void WorkspaceIndex::incremental_remove_symbols(const Files& files, Definitions& definitions, const FileIndex& removed) {
  bool emptied = false;
  const auto drop = [&](const std::string& name, const std::string& uri) {
    auto it = definitions.find(name);
    if (it == definitions.end()) return;
    std::erase_if(it->second, [&](const StoredCandidate& c) { return *c.uri == uri; });
    if (it->second.empty()) {
      definitions.erase(it);
      emptied = true;
    }
  };
  for (const auto& symbol : removed.symbols) {
    if (definitions.empty()) break;
    if (symbol.qualified_name) drop(*symbol.qualified_name, symbol.uri);
    drop(symbol.name, symbol.uri);
  }
  if (!emptied) return;
  definitions.clear();
  for (const auto& [key, file] : files) {
    // While a file is being re-indexed its old entry is still in `files`. Without this test the
    // rebuild would put back the very symbols just removed.
    if (file.uri == removed.uri) continue;
    const auto uri = std::make_shared<const std::string>(file.uri);
    for (const auto& symbol : file.symbols) {
      if (symbol.qualified_name) definitions[*symbol.qualified_name].push_back(StoredCandidate{uri, symbol.range, symbol.kind});
      definitions[symbol.name].push_back(StoredCandidate{uri, symbol.range, symbol.kind});
    }
  }
  // The rebuild appends in the map's order, so each list needs sorting. A single element needs
  // none, and a package filed twice under one name makes a list of two, which is reduced here.
  for (auto& [name, list] : definitions)
    if (list.size() > 1) sort_definitions(list);
}

// Visits just the names the file refers to. Records are matched by URI text, so `uri` must be the
// text they were stored under, not merely one with the same key.
void WorkspaceIndex::remove_file_global_refs(References& references,
                                             const TextMap<std::vector<FileReference>>& removed, std::string_view uri) {
  for (const auto& [name, refs] : removed) {
    if (references.empty()) break;
    auto it = references.find(name);
    if (it == references.end()) continue;
    std::erase_if(it->second, [&](const StoredLocation& l) { return *l.uri == uri; });
    if (it->second.empty()) references.erase(it);
  }
}

void WorkspaceIndex::remove_file(std::string_view uri) {
  const std::string normalised = base::normalize_uri(uri);
  const std::string key = base::uri_key(normalised);
  documents_.remove(key);

  std::unique_lock files_lock(files_mutex_);
  // `extract` takes the entry out of the map but keeps it alive in `node`, so `removed` can be
  // read to the end of the function, while a rebuild of the definitions no longer sees it.
  auto node = files_.extract(key);
  if (node.empty()) return;
  const FileIndex& removed = node.mapped();
  remove_file_facts(key, normalised);

  std::unique_lock definitions_lock(definitions_mutex_);
  incremental_remove_symbols(files_, global_definitions_, removed);
  // Every record of the file carries one of these texts (the symbols and
  // references all carry the text the file was indexed under).
  std::vector<std::string_view> uris{normalised};
  if (removed.uri != normalised) uris.push_back(removed.uri);
  for (const auto& symbol : removed.symbols)
    if (std::find(uris.begin(), uris.end(), symbol.uri) == uris.end()) uris.push_back(symbol.uri);
  const auto listed = [&](const std::string& u) { return std::find(uris.begin(), uris.end(), u) != uris.end(); };
  // A sweep over every list, not just the file's own names, for records under any of the collected
  // URI texts. `erase` returns the next position, so the loop must not advance again after it.
  for (auto it = global_definitions_.begin(); it != global_definitions_.end();) {
    std::erase_if(it->second, [&](const StoredCandidate& c) { return listed(*c.uri); });
    it = it->second.empty() ? global_definitions_.erase(it) : std::next(it);
  }

  std::unique_lock references_lock(references_mutex_);
  // Matches the normalised text alone; references stored under another form of the URI are taken
  // out by the sweep that follows.
  remove_file_global_refs(global_references_, removed.references, normalised);
  for (auto it = global_references_.begin(); it != global_references_.end();) {
    std::erase_if(it->second, [&](const StoredLocation& l) { return listed(*l.uri); });
    it = it->second.empty() ? global_references_.erase(it) : std::next(it);
  }
}

// The three facts functions do nothing here but are called at fixed points: building without the
// files lock, committing and removing with it held.
FileFacts WorkspaceIndex::build_file_facts(std::string_view, const FileIndex&) const { return {}; }
void WorkspaceIndex::commit_file_facts(const std::string&, std::string_view, FileFacts) {}
void WorkspaceIndex::remove_file_facts(const std::string&, std::string_view) {}

bool WorkspaceIndex::contains(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  return files_.find(key) != files_.end();
}

// Returns a copy of the whole entry, so the caller can use it after the lock is gone and does not
// see later changes.
std::optional<FileIndex> WorkspaceIndex::file(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  auto it = files_.find(key);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

IndexCounts WorkspaceIndex::counts() const {
  std::shared_lock lock(files_mutex_);
  IndexCounts c;
  c.files = files_.size();
  for (const auto& [key, f] : files_) c.symbols += f.symbols.size();
  return c;
}

// The folder must be spelled exactly as it was when the file was indexed. The result holds the
// map's keys, not the URI texts.
std::vector<std::string> WorkspaceIndex::files_in_folder(std::string_view folder_uri) const {
  std::vector<std::string> keys;
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) {
    if (f.folder_uri && *f.folder_uri == folder_uri) keys.push_back(key);
  }
  return keys;
}

std::vector<WorkspaceSymbol> WorkspaceIndex::file_symbols(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  auto it = files_.find(key);
  return it == files_.end() ? std::vector<WorkspaceSymbol>{} : it->second.symbols;
}

std::vector<WorkspaceSymbol> WorkspaceIndex::all_symbols() const {
  std::vector<WorkspaceSymbol> out;
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) out.insert(out.end(), f.symbols.begin(), f.symbols.end());
  return out;
}

bool WorkspaceIndex::has_symbols() const {
  std::shared_lock lock(files_mutex_);
  return std::any_of(files_.begin(), files_.end(), [](const auto& f) { return !f.second.symbols.empty(); });
}

std::vector<DefinitionCandidate> WorkspaceIndex::definition_candidates(std::string_view name) const {
  std::vector<DefinitionCandidate> out;
  std::shared_lock lock(definitions_mutex_);
  if (auto it = global_definitions_.find(name); it != global_definitions_.end())
    for (const auto& c : it->second) out.push_back(DefinitionCandidate{*c.uri, c.range, c.kind});
  return out;
}

std::vector<Location> WorkspaceIndex::global_references_of(std::string_view name) const {
  std::vector<Location> out;
  std::shared_lock lock(references_mutex_);
  if (auto it = global_references_.find(name); it != global_references_.end())
    for (const auto& l : it->second) out.push_back(Location{*l.uri, l.range});
  return out;
}

std::optional<Location> WorkspaceIndex::find_definition(std::string_view name) const {
  {
    std::shared_lock lock(definitions_mutex_);
    if (auto it = global_definitions_.find(name); it != global_definitions_.end() && !it->second.empty())
      return Location{*it->second.front().uri, it->second.front().range};
  }
  // Reached when the global map has no candidates for the name, as can happen between the two
  // halves of a commit. Taking the files lock then waits for that commit. This scan picks the
  // first by location and gives subroutines no priority.
  std::optional<Location> best;
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) {
    for (const auto& s : f.symbols) {
      if (s.name != name && (!s.qualified_name || *s.qualified_name != name)) continue;
      if (!best || location_less(s.uri, s.range, best->uri, best->range)) best = Location{s.uri, s.range};
    }
  }
  return best;
}

std::optional<Location> WorkspaceIndex::find_def(const SymbolKey& key) const {
  // Variables are looked up by sigil and name alone, for example `$x`; the package takes no part.
  if (key.sigil) return find_definition(std::string(1, *key.sigil) + key.name);
  if (key.kind == 2) {
    if (auto found = find_definition(key.pkg)) return found;
    return find_definition(key.name);
  }
  // No fallback to the bare name, so a missing `Foo::bar` does not turn into the `bar` of some
  // other package.
  return find_definition(key.pkg + "::" + key.name);
}

// A query for `Foo::bar` gathers the records of `Foo::bar` and of plain `bar`, but not of
// `Baz::bar`. A query for `bar` gathers all three.
std::vector<Location> WorkspaceIndex::find_references(std::string_view name) const {
  std::vector<Location> out;
  // One place in the text can be recorded under both the qualified and the bare name; the set lets
  // it through once. Its views point into the stored strings, which the lock keeps in place.
  std::unordered_set<Site, SiteHash> seen;
  std::shared_lock lock(references_mutex_);
  const auto add_list = [&](const std::vector<StoredLocation>& list) {
    for (const auto& l : list)
      if (seen.insert(site_of(*l.uri, l.range)).second) out.push_back(Location{*l.uri, l.range});
  };
  if (auto it = global_references_.find(name); it != global_references_.end()) add_list(it->second);
  if (const auto bare = bare_name(name)) {
    if (auto it = global_references_.find(*bare); it != global_references_.end()) add_list(it->second);
  } else {
    // A bare query also finds every qualified form of the name.
    for (const auto& [key, list] : global_references_)
      if (const auto key_bare = bare_name(key); key_bare && *key_bare == name) add_list(list);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Location& a, const Location& b) { return location_less(a.uri, a.range, b.uri, b.range); });
  return out;
}

std::vector<Location> WorkspaceIndex::find_refs(const SymbolKey& key) const {
  std::vector<Location> found;
  {
    // This block holds the files lock and must end before `find_def`, which may take the same lock
    // itself; one thread must not lock it twice.
    std::shared_lock lock(files_mutex_);
    const auto collect = [&](std::string_view name) {
      for (const auto& [file_key, f] : files_) {
        if (auto it = f.references.find(name); it != f.references.end())
          for (const auto& r : it->second) found.push_back(Location{f.uri, r.range});
      }
    };
    if (key.sigil) {
      collect(std::string(1, *key.sigil) + key.name);
    } else if (key.pkg == "main") {
      // The assignment replaces `found`, so it has to come before `collect`, which appends. The
      // bare name is collected as well, because code in `main` mostly writes it without the
      // package.
      found = find_references("main::" + key.name);
      collect(key.name);
    } else {
      found = find_references(key.pkg + "::" + key.name);
    }
  }
  // Taken out before duplicates are dropped, so every copy that equals the definition goes,
  // whichever lookup brought it in.
  if (const auto definition = find_def(key))
    std::erase_if(found, [&](const Location& l) { return l == *definition; });
  std::vector<Location> out;
  std::unordered_set<Site, SiteHash> seen;
  // Copies each location instead of moving it, because the views in `seen` point into the strings
  // of `found`.
  for (auto& l : found)
    if (seen.insert(site_of(l.uri, l.range)).second) out.push_back(l);
  return out;
}

// Tries the name as given and with either separator: `Foo'Bar` also finds files that recorded
// `Foo::Bar`, and the reverse. The result holds map keys.
std::vector<std::string> WorkspaceIndex::find_dependents(std::string_view module) const {
  std::string canonical;
  for (const char c : module) {
    if (c == '\'') canonical += "::";
    else canonical += c;
  }
  std::string legacy;
  for (std::size_t i = 0; i < canonical.size(); ++i) {
    if (canonical.compare(i, 2, "::") == 0) {
      legacy += '\'';
      // Skips the second colon, since the pair has become one quote.
      ++i;
    } else {
      legacy += canonical[i];
    }
  }
  std::vector<std::string> out;
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) {
    const auto& deps = f.dependencies;
    if (deps.find(module) != deps.end() || deps.find(canonical) != deps.end() || deps.find(legacy) != deps.end())
      out.push_back(key);
  }
  return out;
}

// Reads the per-file references because the global lists are filled without the reference kind,
// which is needed to leave definitions out. Names match as in `find_references`, and a place
// recorded several times, say as a read and a write, counts once.
std::size_t WorkspaceIndex::count_usages(std::string_view name) const {
  std::unordered_set<Site, SiteHash> seen;
  const auto bare = bare_name(name);
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) {
    const auto record = [&](const std::vector<FileReference>& refs) {
      for (const auto& r : refs)
        if (r.kind != ReferenceKind::Definition) seen.insert(site_of(f.uri, r.range));
    };
    if (auto it = f.references.find(name); it != f.references.end()) record(it->second);
    if (bare) {
      if (auto it = f.references.find(*bare); it != f.references.end()) record(it->second);
    } else {
      for (const auto& [ref_name, refs] : f.references)
        if (const auto ref_bare = bare_name(ref_name); ref_bare && *ref_bare == name) record(refs);
    }
  }
  return seen.size();
}

} // namespace vandrel::workspace
