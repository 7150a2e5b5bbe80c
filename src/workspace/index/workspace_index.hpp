// `WorkspaceIndex`: what every indexed Perl file declares (symbols), where it
// names things (references) and which modules it loads (dependencies), plus
// the workspace-wide maps of definitions and references by name, the indexed
// texts and the folder URIs files are attributed to.
//
// Thread-safe. Each part has its own reader-writer lock. Writers take
// `files` first and, while holding it, `global_definitions` then
// `global_references`; the document store and the folder list are never
// held together with `files`. The global lists name the file entries their
// records live in, so a reader of a global map takes `files` first and then
// that map; other readers hold one part at a time. Readers return copies.
//
// Stored lean: a file's names, packages and modules once each in one pool,
// symbols and references as numbers into it, positions in 32 bits, the
// declaration sites and the global lists derived from the file entries
// rather than copied. The public records below are filled on the way out.
#pragma once

#include "base/position.hpp"
#include "base/result.hpp"
#include "workspace/index/document_store.hpp"
#include "workspace/index/search_filter.hpp"
#include "workspace/facts/fact_store.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace vandrel::parser {
class Node;
}
namespace vandrel::perl {
struct StatementReuse;
}

namespace vandrel::workspace {

namespace detail {
class StatementDecls;
}

// Where an open document's tree came from: the document's lifetime (a
// reopened document has another) and, for an earlier generation of it,
// which top-level statements this tree kept of that generation's tree
// (none: not known, every statement is taken as new).
struct TreeHistory {
  std::weak_ptr<const void> document;
  std::function<std::optional<perl::StatementReuse>(std::uint32_t from)> kept_since;
};

// Start and end (just past the last byte) of a span, each a byte offset with
// its line and UTF-16 column.
struct IndexRange {
  base::Position start;
  base::Position end;

  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// The stored form of an `IndexRange`: byte offsets, lines and columns in 32
// bits each. The server parses nothing near 4 GiB, but the index takes any
// text: a value past 2^32 - 1 saturates there instead of wrapping, so such
// positions still sort after every smaller one (and compare equal among
// themselves).
struct PackedRange {
  std::uint32_t start_byte = 0, start_line = 0, start_column = 0;
  std::uint32_t end_byte = 0, end_line = 0, end_column = 0;

  static PackedRange pack(const IndexRange& range);
  IndexRange unpack() const;
  friend bool operator==(const PackedRange&, const PackedRange&) = default;
};

enum class ReferenceKind : std::uint8_t { Definition = 0, Call = 1, Import = 2, Read = 3, Write = 4 };

// One site of a name in a file; its URI is the file's (`FileIndex::uri`).
struct FileReference {
  IndexRange range;
  ReferenceKind kind = ReferenceKind::Read;

  friend bool operator==(const FileReference&, const FileReference&) = default;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// One declared symbol.
struct WorkspaceSymbol {
  std::string name; // a variable's name begins with its sigil
  std::string uri;
  std::optional<std::string> qualified_name;
  std::optional<std::string> documentation;
  std::optional<std::string> container_name; // the package; absent for packages
  std::optional<std::string> workspace_folder_uri;
  IndexRange range;
  std::uint8_t kind = 0; // the semantic layer's `SymbolKind` byte
  // A member a framework generates (an accessor of `has`): its range is the
  // declaring statement, and no `sub` in the text declares it.
  bool generated = false;

  friend bool operator==(const WorkspaceSymbol&, const WorkspaceSymbol&) = default;
};

struct FileIndex {
  std::string uri; // as indexed
  std::vector<WorkspaceSymbol> symbols; // in the order indexing found them
  std::optional<std::string> folder_uri; // longest workspace folder URI containing the file
  TextMap<std::vector<FileReference>> references; // declaration sites included (kind Definition)
  TextSet dependencies; // modules the file loads, "::" separated
  std::uint64_t content_hash = 0;
  std::uint32_t generation = 0;
};

struct Location {
  std::string uri;
  IndexRange range;

  friend bool operator==(const Location&, const Location&) = default;
};

struct DefinitionCandidate {
  std::string uri;
  IndexRange range;
  std::uint8_t kind = 0;

  friend bool operator==(const DefinitionCandidate&, const DefinitionCandidate&) = default;
};

// A symbol's identity as the feature handlers build it.
struct SymbolKey {
  SymbolKey() = default;
  SymbolKey(std::string pkg_, std::string name_, std::optional<char> sigil_ = std::nullopt, std::uint8_t kind_ = 1)
      : pkg(std::move(pkg_)), name(std::move(name_)), sigil(sigil_), kind(kind_) {}

  std::string pkg;
  std::string name; // without sigil and package
  std::optional<char> sigil;
  std::uint8_t kind = 1; // 2: a package key
  // Where the key was taken from (the file and the byte offset of the name
  // under the cursor), when known: a variable named there resolves to the
  // lexical declaration it binds to, whose references are that scope's
  // alone. A variable key without it stands for the package variable.
  std::optional<std::string> origin_uri;
  std::size_t origin_offset = 0;
};

// One file's sites of a symbol: the URI the file was indexed under (once
// for all its sites) and the ranges, ascending by byte offsets, each once.
struct FileSites {
  std::string uri;
  std::vector<IndexRange> ranges;
};

// The same with the ranges as the index keeps them.
struct PackedFileSites {
  std::string uri;
  std::vector<PackedRange> ranges;
};

// The same with the file's indexed text, which the ranges index into.
struct TextedFileSites {
  std::string uri;
  std::shared_ptr<const base::LineIndex> lines;
  std::vector<PackedRange> ranges;
  std::string key; // the file's document key (`base::uri_key` of its URI)
};

// A stretch of those files: `more` when files are left after the last.
struct FileSitesPage {
  std::vector<FileSites> files;
  bool more = false;
};

// A stretch of admitted files with their texts: `more` when files are left
// after the last.
struct TextedFileSitesPage {
  std::vector<TextedFileSites> files;
  bool more = false;
};

// What a package declares about its place among classes: its parents
// (`use parent`, `use base`, `@ISA`, `extends`, a class's `:isa`) and the
// roles it composes (`with`), each in source order, and whether it asks for
// C3 method order (`use mro 'c3'`).
struct PackageRelations {
  std::vector<std::string> parents;
  std::vector<std::string> roles;
  bool uses_c3 = false;

  friend bool operator==(const PackageRelations&, const PackageRelations&) = default;
};

// A package that names a given parent, with the files that declare it
// with a `package` statement (by URI).
struct PackageChild {
  std::string name;
  std::vector<std::string> uris;

  friend bool operator==(const PackageChild&, const PackageChild&) = default;
};

struct IndexCounts {
  std::size_t files = 0;
  std::size_t symbols = 0;
};

// How many entries each part holds (for checks and reports).
struct IndexPartSizes {
  std::size_t files = 0;
  std::size_t definition_names = 0;
  std::size_t reference_names = 0;
  std::size_t documents = 0;
};

// A file's numeric id: the content hash (SipHash-1-3, zero keys, the
// bytes then 0xFF) of its URI text.
std::uint64_t hash_uri_to_file_id(std::string_view uri_text);

// The semantic facts of one (re)indexed file in their stored form: built
// from its tree before any lock is taken, committed with the file.
struct IndexedFileFacts {
  facts::CompactFileFacts facts;
  // The package relations the file declares, for the file's entry.
  std::vector<std::pair<std::string, PackageRelations>> relations;
};

namespace detail {
// The lean forms, defined where they are used (workspace_index.cpp): a
// file's entry, and the two global maps, whose lists name file entries.
struct StoredFile;
class DefinitionMap;
class ReferenceMap;
struct ReferringFile;
class PackageDirectory;
class WordDirectory;
} // namespace detail

// A symbol the index's search found, read where the index keeps it: what a
// caller tests before it keeps the symbol, without copying it. Valid only
// during the call it is passed to.
class SymbolInPlace {
public:
  SymbolInPlace(const detail::StoredFile& file, std::size_t symbol) : file_(&file), symbol_(symbol) {}
  std::string_view name() const;
  std::string_view uri() const;
  std::uint8_t kind() const;
  std::optional<std::string_view> container_name() const;
  bool has_qualified_name() const;
  std::optional<std::string> qualified_name() const;
  IndexRange range() const;
  bool generated() const;
  // The symbol as `search_source_symbols` lists it.
  WorkspaceSymbol copy() const;

private:
  const detail::StoredFile* file_;
  std::size_t symbol_;
};

// How a file's symbols now stand to those of its entry of an earlier text
// (`WorkspaceIndex::visit_file_symbols_since`). With `from_since`, the
// symbols numbered below `head` are the earlier ones of those numbers,
// those from `new_end` on the earlier ones from `old_tail` on, and
// `visit` was shown the ones between; each kept symbol's bytes moved as a
// byte offset does: one at or after `old_end` by `delta`, one before it
// not at all (it ends at `prefix` at the latest). Without it, every symbol
// was shown.
struct SymbolsSince {
  std::uint64_t content_hash = 0; // of the text the symbols are now of
  std::string uri;                // as the file was indexed
  bool from_since = false;
  std::size_t head = 0, old_tail = 0, new_end = 0;
  std::size_t prefix = 0, old_end = 0;
  std::int64_t delta = 0;
};

// See `WorkspaceIndex::usage_changes_since`. `names`: a name whose uses
// changed is listed as the file refers to it; a name whose answer may have
// changed has as its bare word (`bare_name`, without its sigil) the bare
// word of one listed or a package that one is qualified by. None: any
// name's may have.
struct UsageChanges {
  std::uint64_t generation = 0;
  std::optional<std::vector<std::string>> names;
};

class WorkspaceIndex {
public:
  WorkspaceIndex();
  ~WorkspaceIndex();
  WorkspaceIndex(const WorkspaceIndex&) = delete;
  WorkspaceIndex& operator=(const WorkspaceIndex&) = delete;

  // Replaces the folder URIs files are attributed to.
  void set_workspace_folders(std::vector<std::string> folder_uris);
  std::vector<std::string> workspace_folders() const;

  // Room for `files` entries, made before an indexing run of that many:
  // the file table and the search list then never grow (a copy of every
  // slot, and twice the room) while the run commits under the lock.
  void reserve_files(std::size_t files);

  // (Re)indexes a file from its text: an unchanged text only raises the
  // stored generation. Errors: "Parse error: {}" (the text could not be
  // parsed at all; the previous entry stays), "Document not found", and
  // "empty file URI". `tree`, when given, is the parse of all of `text`
  // (the open document's stored tree): it is walked instead of parsing the
  // text again. With the tree's `history`, the statements it kept of the
  // tree the file was last indexed from keep what that indexing found in
  // them; without, every statement is walked.
  base::Result<std::monostate, std::string> index_file_with_generation(std::string_view uri, std::string_view text,
                                                                       std::uint32_t generation,
                                                                       const parser::Node* tree = nullptr,
                                                                       const TreeHistory* history = nullptr);
  // Takes the file (URI or path) out of every part of the index; nothing
  // when it is not indexed.
  void remove_file(std::string_view uri);

  bool contains(std::string_view uri) const;
  std::optional<FileIndex> file(std::string_view uri) const;
  // The generation the index holds for the file; none when it is not indexed.
  std::optional<std::uint32_t> file_generation(std::string_view uri) const;
  IndexCounts counts() const;
  IndexPartSizes part_sizes() const;
  // Keys of the files attributed to exactly this folder URI.
  std::vector<std::string> files_in_folder(std::string_view folder_uri) const;
  // The URIs of the indexed files whose last path segment (of the URI as
  // stored, or of its decoded path when it holds a %-escape) is `file_name`,
  // in no set order: what a path tail such as Foo/Bar.pm can end, looked
  // up without visiting every file.
  std::vector<std::string> uris_with_file_name(std::string_view file_name) const;
  // Copies of the file's symbols; empty when it is not indexed.
  std::vector<WorkspaceSymbol> file_symbols(std::string_view uri) const;
  // The same symbols read in place, in the same order, under the index's
  // read lock (so `visit` may not call the index).
  void visit_file_symbols(std::string_view uri, const std::function<void(const SymbolInPlace&)>& visit) const;
  // The same for a reader that holds the file's symbols of the text whose
  // content hash is `since`: when the entry is of that text, or was moved
  // or spliced from it by the last indexing, only the symbols that edit
  // made are shown (`visit` gets each with its number); otherwise (or
// without `since`) all. None
  // when the file is not indexed.
  std::optional<SymbolsSince> visit_file_symbols_since(
      std::string_view uri, std::optional<std::uint64_t> since,
      const std::function<void(const SymbolInPlace&, std::size_t)>& visit) const;
  // The names whose `has_usages` answer may have changed since the usage
  // generation `since`, and the generation now. The generation moves
  // whenever some file's set of names with a use (a site other than a
  // declaration) may have changed; while it stays, `has_usages` gives every
  // name the answer it gave. Ask before the answers it is to cover.
  UsageChanges usage_changes_since(std::uint64_t since) const;
  std::vector<WorkspaceSymbol> all_symbols() const;
  bool has_symbols() const;
  // Every symbol whose name or qualified name, lower-cased, contains the
  // query trimmed and lower-cased (full Unicode mapping); a blank query
  // matches every symbol. Map order, each symbol once, no limit.
  std::vector<WorkspaceSymbol> search_source_symbols(std::string_view query) const;
  // The same, keeping only the symbols `keep(name, kind)` accepts, tested
  // before a symbol is copied out (the name as stored: a variable's with its
  // sigil).
  std::vector<WorkspaceSymbol>
  search_source_symbols(std::string_view query,
                        const std::function<bool(std::string_view name, std::uint8_t kind)>& keep) const;
  // The same search read in place: `visit` is called for each symbol
  // `keep` accepts, in the same order, and copies out what it keeps. Both
  // run under the index's read lock, so neither may call the index.
  void visit_source_symbols(std::string_view query,
                            const std::function<bool(std::string_view name, std::uint8_t kind)>& keep,
                            const std::function<void(const SymbolInPlace&)>& visit) const;
  // The symbols a word typed into a name can complete to, read in place as
  // `visit_source_symbols` reads them: those whose lower-cased name (a
  // variable's without its sigil) starts with the lower-cased word, a
  // package variable whose qualified name does, and a package, class or
  // role one of whose "::" parts does. `my` variables are left out (no
  // other file reaches them), package variables unless `variables`. Each
  // symbol once, in no set order. A blank word, or one holding "::" or a
  // NUL, is searched as `visit_source_symbols` searches it (names holding
  // it anywhere).
  void visit_symbols_by_word(std::string_view word, bool variables,
                             const std::function<bool(std::string_view name, std::uint8_t kind)>& keep,
                             const std::function<void(const SymbolInPlace&)>& visit) const;
  // Where a word search need look when its reader offers only what a
  // document reaches: the files holding members of `packages` (by container
  // or qualified name) or declaring one of them, and any other file whose
  // URI `loaded` accepts (asked once per file met). The rest of the index
  // is passed over unread; the reader still weighs what it is given.
  struct WordScope {
    std::vector<std::string> packages;
    std::function<bool(std::string_view uri)> loaded;
    // When set, exactly the URIs `loaded` accepts: those files are looked
    // up once and `loaded` is never asked (a short word meets most files).
    std::optional<std::vector<std::string_view>> loaded_files;
  };
  // `visit_symbols_by_word` of the files `scope` admits (all of them when
  // the word is searched as `visit_source_symbols` searches it).
  void visit_symbols_by_word(std::string_view word, bool variables, const WordScope& scope,
                             const std::function<bool(std::string_view name, std::uint8_t kind)>& keep,
                             const std::function<void(const SymbolInPlace&)>& visit) const;
  // Whether some symbol's name or qualified name, lower-cased, holds the
  // lower-cased query (`search_source_symbols(query)` is not empty), asked
  // without listing them.
  bool has_source_symbol_holding(std::string_view query) const;
  // The first `cap` symbols of `search_source_symbols(query)` by how the
  // lower-cased name meets the lower-cased query: equal to it, starting
  // with it, holding it elsewhere, then the symbols only the qualified name
  // matches, each rank in search order. Of that last rank, only the first
  // `cap` symbols whose name misses the query, counted from each file's
  // first match, are looked at. A blank query: empty names, then the rest,
  // in map order. Only what the answer keeps is copied out.
  std::vector<WorkspaceSymbol> search_source_symbols_ranked(std::string_view query, std::size_t cap) const;
  // The symbols contained in `package`, or whose qualified name starts with
  // it and "::" (so Foo's include Foo::Bar::baz); each once, file by file in
  // URI order, a file's in the order indexing found them.
  std::vector<WorkspaceSymbol> get_package_members(std::string_view package) const;
  // The same read in place, under the index's read lock (`visit` may not
  // call the index): a class's lineage holds thousands of members of which
  // a reader keeps its subs.
  void visit_package_members(std::string_view package, const std::function<void(const SymbolInPlace&)>& visit) const;
  // The package symbols whose name starts with `prefix` (bytes, case kept;
  // an empty prefix gives every package), by name, a name declared in
  // several files by their URIs. Read from a sorted list, never a walk over
  // every file.
  std::vector<WorkspaceSymbol> package_symbols_with_prefix(std::string_view prefix) const;
  // The same read in place, under the index's read lock (`visit` may not
  // call the index): a short prefix names thousands of packages of which a
  // reader keeps a few.
  void visit_packages_with_prefix(std::string_view prefix, const std::function<void(const SymbolInPlace&)>& visit) const;
  // Stable: the symbols of the requesting file's workspace folder first,
  // then the rest, each group by name bytes.
  std::vector<WorkspaceSymbol> rank_symbols_by_folder(std::vector<WorkspaceSymbol> symbols,
                                                      std::string_view uri) const;

  // Where `name` is defined: the first global candidate, else the first
  // symbol (by location) whose name or qualified name is `name`.
  std::optional<Location> find_definition(std::string_view name) const;
  std::optional<Location> find_def(const SymbolKey& key) const;
  // Every reference to `name` (and, for a qualified name, to its bare name;
  // for a bare name, to every qualified name ending in it), each site once,
  // sorted by URI and position.
  std::vector<Location> find_references(std::string_view name) const;
  // The references of a symbol, each site once, without its definition. A
  // lexical variable's are those of its own declaration in its own file; a
  // package variable's are the sites bound to no lexical, in every file.
  std::vector<Location> find_refs(const SymbolKey& key) const;
  // The same sites grouped by file: the files in URI byte order, each URI
  // copied once, its ranges ascending. For callers that walk the files in
  // order and stop early.
  std::vector<FileSites> find_ref_sites(const SymbolKey& key) const;
  // The files of `find_ref_sites` whose URI sorts after `after_uri` (every
  // file when it is empty), whole files until at least `max_sites` sites are
  // in: a caller that stops at a cap reads only the files it needs.
  FileSitesPage find_ref_sites_after(const SymbolKey& key, std::string_view after_uri, std::size_t max_sites) const;
  // All the files of `find_ref_sites` at once, their ranges still packed:
  // a caller that reads every file gathers and sorts the lists once and
  // unpacks only the sites it keeps.
  std::vector<PackedFileSites> find_packed_ref_sites(const SymbolKey& key) const;
  // The files of `find_packed_ref_sites` that `admit` keeps, with their
  // indexed texts; files the store holds no text for are left out. `admit`
  // is shown each file (its URI, its document key, its text and sites)
  // before the files are put in URI order, under the index's lock, so it
  // must not call the index: a common method's lists hold thousands of
  // files of which a caller keeps few, and only those are sorted and copied.
  // With `spelled_package`, a file whose indexed text has no word of that
  // name (`PackageWords`) is passed over before its sites are read, and
  // `admit` is told (`spelled`) when the words could answer: the file's
  // text then holds the name as a word, or by a rare clash of hashes.
  using AdmitFileSites =
      std::function<bool(const std::string& uri, const std::string& key, const base::LineIndex& lines,
                         const std::vector<PackedRange>& ranges, bool spelled)>;
  std::vector<TextedFileSites> find_admitted_ref_sites(const SymbolKey& key, const AdmitFileSites& admit,
                                                       std::string_view spelled_package = {}) const;
  // The files of `find_admitted_ref_sites` whose URI sorts after
  // `after_uri` (every file when it is empty) and, with `through_uri`, not
  // after that one, in URI order: whole files until at least `max_sites`
  // sites are in. `admit` sees the files in URI order and only until the
  // page is full: a caller that stops at a cap admits only the files it
  // reads, not every file of a common name's lists.
  TextedFileSitesPage find_admitted_ref_sites_after(const SymbolKey& key, const AdmitFileSites& admit,
                                                    std::string_view spelled_package, std::string_view after_uri,
                                                    std::size_t max_sites, std::string_view through_uri = {}) const;
  // What `package` declares in the file that holds its first definition
  // candidate (as `find_definition` picks it): recorded when the file was
  // indexed, so no file is read or parsed here. None when the index defines
  // no such package or that file declares no relation of it.
  std::optional<PackageRelations> package_relations(std::string_view package) const;
  // The packages whose `package_relations` name `parent` among their
  // parents and that some file declares as a package, by name; read from
  // the parents the files declare, never a walk over every package.
  std::vector<PackageChild> package_children(std::string_view parent) const;
  // Every package of the file with what it declares, in the order first
  // declared; empty when the file is not indexed or declares none.
  std::vector<std::pair<std::string, PackageRelations>> file_package_relations(std::string_view uri) const;
  // Keys of the files that load `module` (either package separator), in byte
  // order; read from the per-module lists, never a walk over every file.
  std::vector<std::string> find_dependents(std::string_view module) const;
  // Distinct non-declaration sites of `name` (and its bare or qualified forms).
  std::size_t count_usages(std::string_view name) const;
  // Whether `count_usages` would be above zero: stops at the first site,
  // where a common name's count decodes thousands of files' sites.
  bool has_usages(std::string_view name) const;

  // The global definition list of `name`, in its stored order.
  std::vector<workspace::DefinitionCandidate> definition_candidates(std::string_view name) const;
  // The global reference list of `name`, in its stored order.
  std::vector<Location> global_references_of(std::string_view name) const;

  const DocumentStore& document_store() const { return documents_; }
  DocumentStore& document_store() { return documents_; }

  // The protocol location of a fact anchor: of the one anchor with this id
  // in any file, or of the anchor with this id in the given file.
  std::optional<base::WireLocation> semantic_anchor_wire_location(facts::AnchorId anchor) const {
    return semantic_facts_.anchor_wire_location(anchor);
  }
  std::optional<base::WireLocation> semantic_anchor_wire_location_for_file(facts::FileId file,
                                                                           facts::AnchorId anchor) const {
    return semantic_facts_.anchor_wire_location_for_file(file, anchor);
  }

  // The workspace's semantic facts; the indexer commits each file's here.
  facts::SemanticFactStore& semantic_facts() { return semantic_facts_; }
  const facts::SemanticFactStore& semantic_facts() const { return semantic_facts_; }
  // Runs `fn(const queries::WorkspaceSemanticQueries&)` over the facts with
  // the locks held (the files map, then the fact store's three) and returns
  // its result. Safe-delete plans also see the name-keyed references of
  // other files.
  template <class Fn> decltype(auto) with_semantic_queries_for_uri(std::string_view uri, Fn&& fn) const {
    (void)uri; // the view spans the whole workspace; the URI names the request's document
    std::shared_lock files_lock(files_mutex_);
    return semantic_facts_.with_queries(
        std::forward<Fn>(fn),
        [this](std::string_view name, std::string_view exclude_key) { return count_usages_outside_locked(name, exclude_key); });
  }

private:
  using StoredFile = detail::StoredFile;
  using Files = TextMap<std::unique_ptr<StoredFile>>;

  std::shared_ptr<const std::string> folder_for(std::string_view uri) const;
  // Stores the text as the indexed document unless the editor's newer one is there.
  void store_document(const std::string& key, const std::string& uri_text, std::string_view text);

  static void incremental_remove_symbols(const Files& files, detail::DefinitionMap& definitions,
                                         const StoredFile& removed);
  static void remove_file_global_refs(detail::ReferenceMap& references, const StoredFile& removed);
  // The file's records brought from the names of `old_entry` (whose address
  // the records hold) to those of `new_entry`, which is to move into it:
  // records of names it drops leave their lists now; `renumbered` are those
  // kept, each with the name's number in `new_entry` (set once it has moved
  // in), `entering` the numbers of the names to add then.
  static void regroup_file_global_refs(detail::ReferenceMap& references, const StoredFile& old_entry,
                                       const StoredFile& new_entry,
                                       std::vector<std::pair<detail::ReferringFile*, std::uint32_t>>& renumbered,
                                       std::vector<std::uint32_t>& entering);
  static void add_definitions(detail::DefinitionMap& definitions, const StoredFile& entry);
  // Whether a file's records in the definition (reference) lists stay the
  // same when `new_entry`'s contents replace `old_entry`'s.
  static bool same_definition_records(const StoredFile& old_entry, const StoredFile& new_entry);
  static bool same_reference_names(const StoredFile& old_entry, const StoredFile& new_entry);

  // Callers hold `files`. Usage sites of `name` in files other than the one
  // keyed `exclude_key` (none excluded when empty).
  std::size_t count_usages_outside_locked(std::string_view name, std::string_view exclude_key) const;
  std::optional<Location> find_definition_locked(std::string_view name) const;
  // The file and lexical binding of a variable key's origin; a null file
  // when the key has no origin there (the binding is then none).
  std::pair<const StoredFile*, std::uint32_t> origin_binding_locked(const SymbolKey& key) const;
  std::optional<Location> find_variable_def_locked(const SymbolKey& key) const;
  std::vector<Location> find_references_locked(std::string_view name) const;
  // The files of `find_ref_sites` after `after_uri`, in order, each with
  // its ranges sorted and the definition left out, until `visit` says stop.
  // Runs under the files lock: `visit` must not call the index.
  // Without `in_uri_order` the files come in no set order (a caller that
  // keeps few sorts those alone).
  // `read_file`, when given, is asked first: a file it refuses is passed
  // over before its sites are read.
  void visit_ref_sites(const SymbolKey& key, std::string_view after_uri,
                       const std::function<bool(const detail::StoredFile& file, std::vector<PackedRange>& ranges)>& visit,
                       bool in_uri_order = true,
                       const std::function<bool(const detail::StoredFile& file)>& read_file = {}) const;

  // Semantic-fact hooks: built outside the locks, committed under `files`,
  // dropped with the file. `kept`: the open document's walks kept by
  // statement, brought up to `tree` already; null walks the tree whole.
  static IndexedFileFacts build_file_facts(std::string_view uri_text, const parser::Node& tree, std::string_view text,
                                           std::uint32_t generation, const StoredFile& entry,
                                           std::shared_ptr<const base::LineIndex> lines,
                                           detail::StatementDecls* kept = nullptr);
  void commit_file_facts(const std::string& key, std::string_view uri_text, IndexedFileFacts facts);
  void remove_file_facts(const std::string& key, std::string_view normalised);
  // Callers hold `files` for writing: takes the entry's modules out of `dependents_`.
  void forget_dependencies(const std::string& key, const StoredFile& entry);

  mutable std::shared_mutex files_mutex_;
  Files files_;
  // The usage generation and the names each move of it was for (the last
  // few moves; a move for any name clears them), under their own lock,
  // taken with `files` held for writing before a commit's lists change.
  // `names` empty: any name's uses may have changed.
  void uses_changed(std::vector<std::string> names);
  mutable std::mutex usage_mutex_;
  std::uint64_t usage_generation_ = 0;
  std::uint64_t usage_known_since_ = 0; // the log holds every move after it
  std::vector<std::pair<std::uint64_t, std::string>> usage_log_;
  // Whether two entries of one file give each name the same answer to
  // `has_use_site`.
  static bool same_use_sites(const StoredFile& old_entry, const StoredFile& new_entry);
  // Under `files`: how many symbols the entries hold, kept as files come
  // and go, so the count asked after every re-index walks no files.
  std::size_t symbol_total_ = 0;
  // Under `files`: the keys of the files that load each module (as the
  // files spell it), so dependents are found without visiting every file.
  std::unordered_map<std::string, std::unordered_set<std::string>, TextHash, std::equal_to<>>
      dependents_;
  // Each file entry's lower-cased search text, in one list under `files`,
  // with the pairs and runs of three bytes it holds.
  struct SearchSlot {
    StoredFile* file = nullptr;
    const char* text = nullptr;
    std::size_t size = 0;
    SearchFilter filter;
  };
  std::vector<SearchSlot> search_slots_;
  // Under `files`: the entries by the packages they name (containers,
  // qualified names, package symbols), sorted.
  std::unique_ptr<detail::PackageDirectory> packages_;
  // Under `files`: the symbols by the words completion matches them on.
  std::unique_ptr<detail::WordDirectory> words_;
  // Under `files`: the entries by their file name (an entry re-indexed in
  // place keeps its URI, so only new and removed files change it).
  std::unordered_multimap<std::string, const StoredFile*, TextHash, std::equal_to<>> file_names_;
  mutable std::shared_mutex definitions_mutex_;
  std::unique_ptr<detail::DefinitionMap> global_definitions_;
  mutable std::shared_mutex references_mutex_;
  std::unique_ptr<detail::ReferenceMap> global_references_;
  DocumentStore documents_;
  mutable std::shared_mutex folders_mutex_;
  std::vector<std::shared_ptr<const std::string>> folders_; // shared with the entries of their files
  facts::SemanticFactStore semantic_facts_;
  // The declarations of the few files last indexed with the editor's tree,
  // kept by statement for their next edit (oldest first). A memo is taken
  // out while an indexing uses it; null when none is kept.
  std::unique_ptr<detail::StatementDecls> take_statement_decls(const std::string& key);
  void keep_statement_decls(const std::string& key, std::unique_ptr<detail::StatementDecls> memo);
  std::mutex statement_decls_mutex_;
  std::vector<std::pair<std::string, std::unique_ptr<detail::StatementDecls>>> statement_decls_;
};

} // namespace vandrel::workspace
