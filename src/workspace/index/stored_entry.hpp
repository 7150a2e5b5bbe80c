// The stored form of the workspace index's parts, shared by the files that
// implement `WorkspaceIndex` (indexing and removal; the queries): a file
// entry with its text pool, packed symbols and reference sites, the two
// global maps whose lists name file entries, the entry builder the tree
// walks fill, and the orderings the lists keep. Internal to the index.
//
// A file entry keeps each of its texts once, in a pool, and everything else
// as numbers: a dense module costs a few bytes per byte of text instead of
// tens. A symbol's qualified name is mostly its package and name joined, so
// only the ones that are not are pooled. Every symbol is also its name's
// declaration site, so those sites are not stored again among the
// references; the global maps hold the file entries, not copies of their
// records.
#pragma once

#include "base/text.hpp"
#include "workspace/index/workspace_index.hpp"

#include "workspace/index/workspace_index.hpp"

#include "base/siphash.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "workspace/discovery/folder_uris.hpp"
#include "workspace/index/package_words.hpp"
#include "workspace/facts/file_fact_shard.hpp"
#include "workspace/walk/index_visitor.hpp"
#include "workspace/walk/symbol_decls.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <tuple>

namespace vandrel::workspace {
namespace detail {

inline std::uint32_t saturated_u32(std::size_t value) {
  return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(value);
}

// Texts back to back; a text's number is its place in the pool. 32-bit
// numbers are plenty: every text of a file is the name of something in its
// tree.
class TextPool {
public:
  std::string_view operator[](std::uint32_t n) const {
    const std::size_t from = n == 0 ? 0 : ends_[n - 1];
    return std::string_view(chars_).substr(from, ends_[n] - from);
  }
  std::uint32_t add(std::string_view text) {
    chars_.append(text);
    ends_.push_back(chars_.size());
    return static_cast<std::uint32_t>(ends_.size() - 1);
  }
  std::size_t size() const { return ends_.size(); }
  void shrink() {
    chars_.shrink_to_fit();
    ends_.shrink_to_fit();
  }

private:
  std::string chars_;
  std::vector<std::size_t> ends_;
};

// `StoredSymbol::qualified` beside a text number.
constexpr std::uint32_t kNoText = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kQualifiedIsBare = kNoText - 1;   // the name without its sigil
constexpr std::uint32_t kQualifiedIsJoined = kNoText - 2; // container, "::", the name without its sigil

struct StoredSymbol {
  PackedRange range;
  std::uint32_t name = 0;
  std::uint32_t container = kNoText;
  std::uint32_t qualified = kNoText;
  std::uint8_t kind = 0;
  bool generated = false; // a framework made it (`has`); no `sub` declares it
};

// The first place of `needle` in `text` at or after `from`. The C
// library's search skips ahead by whole words where `find` tests every
// place the first byte occurs; the symbol search runs it over every file.
inline std::size_t find_in_search_text(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

// One name the file's references are stored under, with where its
// declarations and its other references begin; each ends where the next
// name's begin.
struct NameEntry {
  std::uint32_t text = 0;
  std::uint32_t first_declaration = 0;
  std::size_t first_site = 0; // a byte of `StoredFile::sites`
  // The first of `StoredFile::site_shifts` its sites are read through: those
  // before it were made before its sites were last coded. The sites from
  // byte `tail_site` on (none: SIZE_MAX), those after an edit that replaced
  // some before them, are read through those from `tail_shift` on.
  std::uint32_t first_shift = 0;
  std::uint32_t tail_shift = 0;
  std::size_t tail_site = SIZE_MAX;

  std::uint32_t shift_at(std::size_t site) const { return site >= tail_site ? tail_shift : first_shift; }
};

// The references under one name as bytes: each one's kind, then its range
// as LEB128 numbers relative to what comes before it (its start to the
// previous reference's start, its end to its own start), signed differences
// zigzag-coded. A reference then takes about 8 bytes instead of 25, and the
// queries read a name's references in order anyway.
class SiteWriter {
public:
  explicit SiteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void add(const PackedRange& r, ReferenceKind kind, std::uint32_t binding) {
    // Coded into a buffer first: a record is at most 8 numbers of 10 bytes.
    std::uint8_t buffer[1 + 7 * 10];
    std::uint8_t* at = buffer;
    *at++ = static_cast<std::uint8_t>(kind);
    at = put_difference(at, r.start_byte, previous_byte_);
    at = put_difference(at, r.start_line, previous_line_);
    at = put(at, r.start_column);
    at = put_difference(at, r.end_byte, r.start_byte);
    at = put_difference(at, r.end_line, r.start_line);
    at = put_difference(at, r.end_column, r.start_column);
    // A lexical's binding is its declaration's start plus one, mostly a
    // little before the reference: coded as the distance back, plus one so
    // that 0 stays "no binding".
    if (binding == kNoBinding) at = put(at, 0);
    else at = put(at, zigzag(static_cast<std::int64_t>(r.start_byte) + 1 - binding) + 1);
    out_.insert(out_.end(), buffer, at);
    previous_byte_ = r.start_byte;
    previous_line_ = r.start_line;
  }
  // The bytes of records already coded as `add` would code them here, the
  // last of which starts at `last`.
  void add_coded(const std::uint8_t* from, const std::uint8_t* to, const PackedRange& last) {
    out_.insert(out_.end(), from, to);
    previous_byte_ = last.start_byte;
    previous_line_ = last.start_line;
  }

private:
  static std::uint64_t zigzag(std::int64_t d) {
    return d < 0 ? (static_cast<std::uint64_t>(-(d + 1)) << 1) | 1 : static_cast<std::uint64_t>(d) << 1;
  }
  static std::uint8_t* put(std::uint8_t* at, std::uint64_t v) {
    while (v >= 0x80) {
      *at++ = static_cast<std::uint8_t>(v | 0x80);
      v >>= 7;
    }
    *at++ = static_cast<std::uint8_t>(v);
    return at;
  }
  static std::uint8_t* put_difference(std::uint8_t* at, std::uint32_t value, std::uint32_t base) {
    return put(at, zigzag(static_cast<std::int64_t>(value) - static_cast<std::int64_t>(base)));
  }

  std::vector<std::uint8_t>& out_;
  std::uint32_t previous_byte_ = 0, previous_line_ = 0;
};

class SiteReader {
public:
  SiteReader(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {}
  bool done() const { return at_ == end_; }
  // Where the next record's bytes begin.
  const std::uint8_t* at() const { return at_; }
  void next(PackedRange& r, ReferenceKind& kind, std::uint32_t& binding) {
    kind = static_cast<ReferenceKind>(*at_++);
    r.start_byte = with_difference(previous_byte_);
    r.start_line = with_difference(previous_line_);
    r.start_column = static_cast<std::uint32_t>(get());
    r.end_byte = with_difference(r.start_byte);
    r.end_line = with_difference(r.start_line);
    r.end_column = with_difference(r.start_column);
    const std::uint64_t b = get();
    binding = b == 0 ? kNoBinding : static_cast<std::uint32_t>(static_cast<std::int64_t>(r.start_byte) + 1 - unzigzag(b - 1));
    previous_byte_ = r.start_byte;
    previous_line_ = r.start_line;
  }
  // Reads on over the records, up to `stop` at most, that start before
  // `lo`, end at or before it and are bound (if at all) before it: those an
  // edit from `lo` on leaves as they are. Only the numbers that test needs
  // are decoded. Returns how many it read; `last` is the range of the last
  // one, as far as its start (what the next record is coded against).
  std::size_t skip_before(std::uint32_t lo, const std::uint8_t* stop, PackedRange& last) {
    std::size_t read = 0;
    while (at_ != stop) {
      const std::uint8_t* p = at_ + 1; // past the kind
      const std::uint32_t start = static_cast<std::uint32_t>(static_cast<std::int64_t>(previous_byte_) + unzigzag(get_at(p)));
      const std::uint32_t line = static_cast<std::uint32_t>(static_cast<std::int64_t>(previous_line_) + unzigzag(get_at(p)));
      skip_at(p); // start column
      const std::uint32_t end = static_cast<std::uint32_t>(static_cast<std::int64_t>(start) + unzigzag(get_at(p)));
      skip_at(p); // end line
      skip_at(p); // end column
      const std::uint64_t b = get_at(p);
      if (start >= lo || end > lo) break;
      if (b != 0) {
        const auto binding = static_cast<std::uint32_t>(static_cast<std::int64_t>(start) + 1 - unzigzag(b - 1));
        if (binding == kNoBinding || binding - 1 >= lo) break;
      }
      last.start_byte = start;
      last.start_line = line;
      previous_byte_ = start;
      previous_line_ = line;
      at_ = p;
      ++read;
    }
    return read;
  }

private:
  static std::uint64_t get_at(const std::uint8_t*& at) {
    // Most numbers are small differences: one byte.
    const std::uint8_t first = *at++;
    if (first < 0x80) return first;
    std::uint64_t v = first & 0x7F;
    for (int shift = 7;; shift += 7) {
      const std::uint8_t b = *at++;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (b < 0x80) return v;
    }
  }
  static void skip_at(const std::uint8_t*& at) {
    while (*at++ >= 0x80) {
    }
  }
  std::uint64_t get() { return get_at(at_); }
  static std::int64_t unzigzag(std::uint64_t z) {
    return (z & 1) ? -static_cast<std::int64_t>(z >> 1) - 1 : static_cast<std::int64_t>(z >> 1);
  }
  std::uint32_t with_difference(std::uint32_t base) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(base) + unzigzag(get()));
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
  std::uint32_t previous_byte_ = 0, previous_line_ = 0;
};

// A shift of the text a file's sites were coded for: bytes from `from` on
// moved by `delta`, on lines `breaks` further on, columns as they were. A
// keystroke between statements shifts the sites after it this way, as they
// are read, instead of coding every one of them again; it is made only when
// no site lies in the change or on the line where the change ends.
struct SiteShift {
  std::uint32_t from = 0;
  std::int64_t delta = 0, breaks = 0;

  void apply(PackedRange& r, std::uint32_t& binding) const {
    if (r.start_byte >= from) {
      r.start_byte = static_cast<std::uint32_t>(r.start_byte + delta);
      r.end_byte = static_cast<std::uint32_t>(r.end_byte + delta);
      r.start_line = static_cast<std::uint32_t>(r.start_line + breaks);
      r.end_line = static_cast<std::uint32_t>(r.end_line + breaks);
    }
    if (binding != kNoBinding && binding - 1 >= from) binding = static_cast<std::uint32_t>(binding + delta);
  }
};
// Shifts are applied in order; past this many, the sites are coded again.
inline constexpr std::size_t kMaxSiteShifts = 8;

// `next` made after `last` as one shift, when every position either moves
// alike: `next` starts where `last` put its start. Positions `last` left
// before its start and `next` would move lay in `last`'s change, where no
// site is.
inline bool compose_shifts(SiteShift& last, const SiteShift& next) {
  if (static_cast<std::int64_t>(last.from) + last.delta != static_cast<std::int64_t>(next.from)) return false;
  last.delta += next.delta;
  last.breaks += next.breaks;
  return true;
}

// A stored kind byte by what it names: a variable (one kind per sigil), or
// a package, class or role.
inline bool is_variable_kind(std::uint8_t kind) { return semantic::is_variable(static_cast<semantic::SymbolKind>(kind)); }
inline bool is_package_kind(std::uint8_t kind) {
  return kind >= semantic::to_byte(semantic::SymbolKind::Package) && kind <= semantic::to_byte(semantic::SymbolKind::Role);
}

inline std::string_view bare_of(std::string_view name, std::uint8_t kind) {
  return is_variable_kind(kind) && !name.empty() ? name.substr(1) : name;
}


struct StoredFile {
  std::string uri; // as indexed
  std::shared_ptr<const std::string> folder_uri; // null: in no folder
  TextPool texts;
  std::vector<StoredSymbol> symbols; // in the order indexing found them
  std::vector<NameEntry> names;      // sorted by text
  std::vector<std::uint32_t> declarations; // symbol numbers, grouped by name as `names` is
  std::vector<std::uint8_t> sites;         // the other references, grouped by name (`SiteWriter`)
  std::vector<SiteShift> site_shifts;      // what `sites` read is moved by, in order
  std::vector<std::uint32_t> dependencies; // text numbers, sorted by text
  std::vector<std::uint32_t> lexicals;     // bindings of the file's lexical declarations, sorted
  // The symbols' names and qualified names lower-cased, for the symbol
  // search: one text searched at once instead of a text per symbol.
  std::string search_text;
  std::vector<std::uint32_t> search_starts; // where each symbol's part begins
  std::size_t search_slot = 0;              // its place in the index's list of search texts
  // The distinct containers of the symbols, and whether some qualified name
  // is not its container and name joined: a package's members are looked
  // for only in files where they can be.
  std::vector<std::uint32_t> containers;
  std::vector<std::uint32_t> free_qualified; // symbols whose qualified name is not joined
  // The packages the file declares relations for (parents, roles, C3), by
  // package name; most files have none.
  std::vector<std::pair<std::string, PackageRelations>> relations;
  std::uint64_t content_hash = 0;
  std::uint32_t generation = 0;
  // How the symbols came from those of the entry of the text before an
  // edit, when they were moved or spliced from it (see `SymbolsSince`).
  struct SymbolEdit {
    bool known = false;
    std::uint64_t from_hash = 0;
    std::uint32_t head = 0, old_tail = 0, new_end = 0;
    std::uint32_t prefix = 0, old_end = 0;
    std::int64_t delta = 0;
  } symbol_edit;
  // The stored document's text this entry was built from, while the store
  // keeps it: a query over thousands of files reads each text through it
  // instead of one store lookup per file. Expired (or never set, when the
  // store held another text): look the document up.
  std::weak_ptr<const base::LineIndex> lines;
  bool uri_is_key = false; // `uri` is its own document key (`base::uri_key`)
  // The words of the indexed text that may name a package: true to the
  // text `lines` holds while it is held.
  PackageWords package_words;

  std::string_view name(const StoredSymbol& s) const { return texts[s.name]; }
  std::string_view bare(const StoredSymbol& s) const { return bare_of(texts[s.name], s.kind); }

  std::optional<std::string> qualified(const StoredSymbol& s) const {
    if (s.qualified == kNoText) return std::nullopt;
    if (s.qualified == kQualifiedIsBare) return std::string(bare(s));
    if (s.qualified == kQualifiedIsJoined) {
      std::string out(texts[s.container]);
      out.append("::").append(bare(s));
      return out;
    }
    return std::string(texts[s.qualified]);
  }

  bool qualified_is(const StoredSymbol& s, std::string_view q) const {
    if (s.qualified == kNoText) return false;
    if (s.qualified == kQualifiedIsBare) return bare(s) == q;
    if (s.qualified == kQualifiedIsJoined) {
      const std::string_view c = texts[s.container], b = bare(s);
      return q.size() == c.size() + 2 + b.size() && q.starts_with(c) && q.substr(c.size(), 2) == "::" &&
             q.ends_with(b);
    }
    return texts[s.qualified] == q;
  }

  // Whether the qualified name starts with `prefix`, read off its pieces.
  bool qualified_starts_with(const StoredSymbol& s, std::string_view prefix) const {
    const auto pieces_start_with = [&](std::initializer_list<std::string_view> pieces) {
      for (std::string_view piece : pieces) {
        const std::size_t n = std::min(piece.size(), prefix.size());
        if (piece.substr(0, n) != prefix.substr(0, n)) return false;
        prefix.remove_prefix(n);
        if (prefix.empty()) return true;
      }
      return prefix.empty();
    };
    if (s.qualified == kNoText) return false;
    if (s.qualified == kQualifiedIsBare) return pieces_start_with({bare(s)});
    if (s.qualified == kQualifiedIsJoined) return pieces_start_with({texts[s.container], "::", bare(s)});
    return pieces_start_with({texts[s.qualified]});
  }

  // The place of `name` in `names`, or npos.
  std::size_t find(std::string_view name) const {
    const auto it = std::lower_bound(names.begin(), names.end(), name,
                                     [&](const NameEntry& e, std::string_view n) { return texts[e.text] < n; });
    if (it == names.end() || texts[it->text] != name) return std::string_view::npos;
    return static_cast<std::size_t>(it - names.begin());
  }

  // The binding a declaration symbol introduces, or `kNoBinding`.
  std::uint32_t binding_of(const StoredSymbol& s) const {
    if (!is_variable_kind(s.kind) || s.range.start_byte >= UINT32_MAX - 1) return kNoBinding;
    const std::uint32_t b = s.range.start_byte + 1;
    return std::binary_search(lexicals.begin(), lexicals.end(), b) ? b : kNoBinding;
  }

  // Calls `site(range, kind, binding)` for each reference stored under the
  // name at `at`: its declarations, then the rest, in the order they were
  // recorded.
  template <class Visit>
  void for_each_bound_site(std::size_t at, Visit&& site) const {
    const bool last = at + 1 == names.size();
    const std::size_t declarations_end = last ? declarations.size() : names[at + 1].first_declaration;
    for (std::size_t d = names[at].first_declaration; d < declarations_end; ++d) {
      const StoredSymbol& s = symbols[declarations[d]];
      site(s.range, ReferenceKind::Definition, binding_of(s));
    }
    const std::size_t sites_end = last ? sites.size() : names[at + 1].first_site;
    PackedRange range;
    ReferenceKind kind{};
    std::uint32_t binding = kNoBinding;
    for (SiteReader reader(sites.data() + names[at].first_site, sites.data() + sites_end); !reader.done();) {
      const std::size_t first = names[at].shift_at(static_cast<std::size_t>(reader.at() - sites.data()));
      reader.next(range, kind, binding);
      for (std::size_t k = first; k < site_shifts.size(); ++k) site_shifts[k].apply(range, binding);
      site(range, kind, binding);
    }
  }
  // Whether the name at `at` has a reference other than a declaration; its
  // declarations are all `Definition`s, so only the other sites are read.
  bool has_use_site(std::size_t at) const {
    const std::size_t sites_end = at + 1 == names.size() ? sites.size() : names[at + 1].first_site;
    PackedRange range;
    ReferenceKind kind{};
    std::uint32_t binding = kNoBinding;
    for (SiteReader reader(sites.data() + names[at].first_site, sites.data() + sites_end); !reader.done();) {
      reader.next(range, kind, binding);
      if (kind != ReferenceKind::Definition) return true;
    }
    return false;
  }
  template <class Visit>
  void for_each_site(std::size_t at, Visit&& site) const {
    for_each_bound_site(at, [&](const PackedRange& r, ReferenceKind k, std::uint32_t) { site(r, k); });
  }

  bool depends_on(std::string_view module) const {
    const auto it = std::lower_bound(dependencies.begin(), dependencies.end(), module,
                                     [&](std::uint32_t d, std::string_view m) { return texts[d] < m; });
    return it != dependencies.end() && texts[*it] == module;
  }

  WorkspaceSymbol symbol(const StoredSymbol& s) const {
    WorkspaceSymbol out;
    out.name = std::string(name(s));
    out.uri = uri;
    out.qualified_name = qualified(s);
    if (s.container != kNoText) out.container_name = std::string(texts[s.container]);
    if (folder_uri) out.workspace_folder_uri = *folder_uri;
    out.range = s.range.unpack();
    out.kind = s.kind;
    out.generated = s.generated;
    return out;
  }

  void append_symbols(std::vector<WorkspaceSymbol>& out) const {
    out.reserve(out.size() + symbols.size());
    for (const auto& s : symbols) out.push_back(symbol(s));
  }

  FileIndex unpack() const {
    FileIndex out;
    out.uri = uri;
    append_symbols(out.symbols);
    if (folder_uri) out.folder_uri = *folder_uri;
    for (std::size_t at = 0; at < names.size(); ++at) {
      auto& list = out.references[std::string(texts[names[at].text])];
      for_each_site(at, [&](const PackedRange& r, ReferenceKind k) { list.push_back(FileReference{r.unpack(), k}); });
    }
    for (const auto d : dependencies) out.dependencies.emplace(texts[d]);
    out.content_hash = content_hash;
    out.generation = generation;
    return out;
  }
};



// A list of plain records that keeps one record in place: most names have
// a single definition and a single referring file, and a heap block per
// name would cost more than the record.
template <class T>
class SmallList {
  static_assert(std::is_trivially_copyable_v<T>);

public:
  explicit SmallList(const T& first) : one_(first), size_(1) {}
  SmallList(SmallList&& other) noexcept : size_(other.size_), capacity_(other.capacity_) {
    if (capacity_ > 1) heap_ = other.heap_;
    else if (size_ == 1) one_ = other.one_;
    other.size_ = 0;
    other.capacity_ = 1;
  }
  SmallList(const SmallList&) = delete;
  SmallList& operator=(const SmallList&) = delete;
  SmallList& operator=(SmallList&&) = delete;
  ~SmallList() {
    if (capacity_ > 1) delete[] heap_;
  }

  T* begin() { return capacity_ > 1 ? heap_ : &one_; }
  T* end() { return begin() + size_; }
  const T* begin() const { return capacity_ > 1 ? heap_ : &one_; }
  const T* end() const { return begin() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& front() const { return *begin(); }

  void push_back(const T& record) {
    if (size_ == capacity_) {
      const std::uint32_t capacity = capacity_ * 2;
      T* block = new T[capacity];
      std::copy(begin(), end(), block);
      if (capacity_ > 1) delete[] heap_;
      heap_ = block;
      capacity_ = capacity;
    }
    begin()[size_++] = record;
  }
  // Drops the records from `from` on (as remove_if and unique leave them).
  void erase_tail(const T* from) { size_ = static_cast<std::uint32_t>(from - begin()); }
  template <class Pred>
  void erase_if(Pred&& pred) {
    erase_tail(std::remove_if(begin(), end(), pred));
  }

private:
  union {
    T* heap_ = nullptr; // capacity_ > 1
    T one_;             // capacity_ == 1
  };
  std::uint32_t size_ = 0, capacity_ = 1;
};

// One symbol of a file entry in a definition list.
struct StoredCandidate {
  const StoredFile* file = nullptr;
  std::uint32_t symbol = 0;
  std::uint8_t kind = 0;     // the symbol's, for the priority class
  bool by_qualified = false; // listed under the symbol's qualified name rather than its name
};

// A file with references under a name, and where that name is in the file.
struct ReferringFile {
  const StoredFile* file = nullptr;
  std::uint32_t name = 0;
};

// The lists of the two global maps. A list's name is read off its first
// record, so no name is stored twice, and a list is never empty while in its
// map (`drop_from`). The hash functions below are not `noexcept`, which
// makes the standard library keep each list's hash beside it: a list is
// hashed when it enters its map, not again on every rehash.
struct DefinitionList {
  mutable SmallList<StoredCandidate> records;
};
struct ReferenceList {
  mutable SmallList<ReferringFile> records;
};

inline std::string key_of(const DefinitionList& list) {
  const StoredCandidate& c = list.records.front();
  const StoredSymbol& s = c.file->symbols[c.symbol];
  return c.by_qualified ? *c.file->qualified(s) : std::string(c.file->name(s));
}
inline bool key_is(const DefinitionList& list, std::string_view name) {
  const StoredCandidate& c = list.records.front();
  const StoredSymbol& s = c.file->symbols[c.symbol];
  return c.by_qualified ? c.file->qualified_is(s, name) : c.file->name(s) == name;
}
inline std::string_view key_of(const ReferenceList& list) {
  const ReferringFile& r = list.records.front();
  return r.file->texts[r.file->names[r.name].text];
}
inline bool key_is(const ReferenceList& list, std::string_view name) { return key_of(list) == name; }

template <class List>
struct ListHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  std::size_t operator()(const List& list) const { return (*this)(key_of(list)); }
};
template <class List>
struct ListEqual {
  using is_transparent = void;
  bool operator()(std::string_view name, const List& list) const { return key_is(list, name); }
  bool operator()(const List& list, std::string_view name) const { return key_is(list, name); }
  bool operator()(const List& a, const List& b) const { return key_is(b, key_of(a)); }
};


// Name -> the symbols defining it, in the definition order.
class DefinitionMap : public std::unordered_set<DefinitionList, ListHash<DefinitionList>, ListEqual<DefinitionList>> {};
// Name -> the files holding references under it, in the order they were
// indexed; and, for the qualified names, their lists by bare name, so that a
// bare query finds every qualified form without visiting every name.
class ReferenceMap : public std::unordered_set<ReferenceList, ListHash<ReferenceList>, ListEqual<ReferenceList>> {
public:
  TextMap<std::vector<const ReferenceList*>> by_bare;

  void add(const ReferringFile& record, std::string_view name) {
    if (auto it = find(name); it != end()) {
      it->records.push_back(record);
      return;
    }
    const ReferenceList& list = *emplace(ReferenceList{SmallList<ReferringFile>(record)}).first;
    if (const auto cut = name.rfind("::"); cut != std::string_view::npos) {
      const std::string_view bare = name.substr(cut + 2);
      auto b = by_bare.find(bare);
      if (b == by_bare.end()) b = by_bare.emplace(std::string(bare), std::vector<const ReferenceList*>{}).first;
      b->second.push_back(&list);
    }
  }
  // Takes a list about to leave the map out of `by_bare`.
  void forget(const ReferenceList& list) {
    const std::string_view name = key_of(list);
    const auto cut = name.rfind("::");
    if (cut == std::string_view::npos) return;
    const auto b = by_bare.find(name.substr(cut + 2));
    if (b == by_bare.end()) return;
    std::erase(b->second, &list);
    if (b->second.empty()) by_bare.erase(b);
  }
};



// Drops the records of the list at `it` that `pick` picks, and the list
// when none would be left (taken out of the map whole, while its name can
// still be read off it). True when the list went; `it` is then the place
// after it.
template <class Map, class Pick>
bool drop_from(Map& map, typename Map::iterator& it, const Pick& pick) {
  auto& records = it->records;
  if (std::all_of(records.begin(), records.end(), pick)) {
    it = map.erase(it);
    return true;
  }
  records.erase_if(pick);
  return false;
}

// Fills a file entry: texts are pooled as they come, and the references are
// grouped by name once the walks are done.
class EntryBuilder final : public IndexRecords {
public:
  explicit EntryBuilder(StoredFile& entry) : entry_(entry), numbers_(64, PoolHash{&entry.texts}, PoolEqual{&entry.texts}) {}

  void symbol(std::string_view name, const std::optional<std::string>& qualified,
              const std::optional<std::string>& container, const PackedRange& range, std::uint8_t kind,
              bool generated = false) {
    StoredSymbol s;
    s.range = range;
    s.kind = kind;
    s.generated = generated;
    s.name = number(name);
    if (container) s.container = number(*container);
    if (qualified) {
      const std::string_view bare = bare_of(name, kind);
      const std::string_view q = *qualified;
      if (q == bare) {
        s.qualified = kQualifiedIsBare;
      } else if (container && q.size() == container->size() + 2 + bare.size() && q.starts_with(*container) &&
                 q.substr(container->size(), 2) == "::" && q.ends_with(bare)) {
        s.qualified = kQualifiedIsJoined;
      } else {
        s.qualified = number(q);
      }
    }
    // The search text: name and qualified name lower-cased, each closed by
    // a NUL, symbol after symbol.
    entry_.search_starts.push_back(static_cast<std::uint32_t>(entry_.search_text.size()));
    append_lower(entry_.search_text, name);
    entry_.search_text.push_back('\0');
    if (qualified) {
      append_lower(entry_.search_text, *qualified);
      entry_.search_text.push_back('\0');
    }
    entry_.symbols.push_back(s);
  }

  void reference(std::string_view name, ReferenceKind kind, const IndexRange& range,
                 std::uint32_t binding) override {
    reference_names_.push_back(number(name));
    ranges_.push_back(PackedRange::pack(range));
    kinds_.push_back(kind);
    bindings_.push_back(binding);
  }

  void lexical_declaration(std::uint32_t binding) override { entry_.lexicals.push_back(binding); }

  void dependency(std::string module) override { dependencies_.push_back(number(module)); }

  // Groups the declarations and references by name (keeping their order
  // within a name), codes the references, and sorts the names and the
  // dependencies by text.
  void finish() && {
    const TextPool& texts = entry_.texts;
    // First how many declarations and references each text has; then, in
    // name order, where its first one goes; placing them moves that on, to
    // where its last one ended.
    std::vector<std::uint32_t> next_declaration(texts.size(), 0), next_reference(texts.size(), 0);
    for (const auto& s : entry_.symbols) ++next_declaration[s.name];
    for (const auto n : reference_names_) ++next_reference[n];
    std::vector<std::uint32_t> order;
    for (std::uint32_t n = 0; n < texts.size(); ++n)
      if (next_declaration[n] != 0 || next_reference[n] != 0) order.push_back(n);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });

    entry_.names.reserve(order.size());
    std::uint32_t declarations = 0, references = 0;
    for (const auto n : order) {
      entry_.names.push_back(NameEntry{n, declarations, 0});
      const std::uint32_t declared = next_declaration[n], referenced = next_reference[n];
      next_declaration[n] = declarations;
      next_reference[n] = references;
      declarations += declared;
      references += referenced;
    }
    entry_.declarations.resize(entry_.symbols.size());
    for (std::uint32_t i = 0; i < entry_.symbols.size(); ++i)
      entry_.declarations[next_declaration[entry_.symbols[i].name]++] = i;
    std::vector<std::uint32_t> grouped(reference_names_.size()); // reference numbers
    for (std::uint32_t i = 0; i < reference_names_.size(); ++i) grouped[next_reference[reference_names_[i]]++] = i;

    entry_.sites.reserve(8 * grouped.size());
    std::size_t g = 0;
    for (auto& name : entry_.names) {
      name.first_site = entry_.sites.size();
      SiteWriter writer(entry_.sites);
      for (const std::uint32_t end = next_reference[name.text]; g < end; ++g)
        writer.add(ranges_[grouped[g]], kinds_[grouped[g]], bindings_[grouped[g]]);
    }
    entry_.sites.shrink_to_fit();

    std::sort(dependencies_.begin(), dependencies_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
    dependencies_.erase(std::unique(dependencies_.begin(), dependencies_.end()), dependencies_.end());
    entry_.dependencies.assign(dependencies_.begin(), dependencies_.end());
    std::sort(entry_.lexicals.begin(), entry_.lexicals.end());
    entry_.lexicals.erase(std::unique(entry_.lexicals.begin(), entry_.lexicals.end()), entry_.lexicals.end());
    entry_.lexicals.shrink_to_fit();
    entry_.search_text.shrink_to_fit();
    entry_.search_starts.shrink_to_fit();
    for (const auto& s : entry_.symbols) {
      if (s.container != kNoText) entry_.containers.push_back(s.container);
    }
    for (std::uint32_t i = 0; i < entry_.symbols.size(); ++i) {
      const auto q = entry_.symbols[i].qualified;
      if (q != kNoText && q != kQualifiedIsJoined) entry_.free_qualified.push_back(i);
    }
    entry_.free_qualified.shrink_to_fit();
    std::sort(entry_.containers.begin(), entry_.containers.end());
    entry_.containers.erase(std::unique(entry_.containers.begin(), entry_.containers.end()), entry_.containers.end());
    entry_.containers.shrink_to_fit();
    entry_.texts.shrink();
  }

private:
  // `base::unicode_lower(text)` appended; names are mostly ASCII, lowered
  // in place without a string of their own.
  static void append_lower(std::string& out, std::string_view text) {
    const std::size_t from = out.size();
    out.append(text);
    for (std::size_t i = from; i < out.size(); ++i) {
      const auto c = static_cast<unsigned char>(out[i]);
      if (c >= 0x80) {
        out.resize(from);
        out.append(base::unicode_lower(text));
        return;
      }
      if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    }
  }

  // Looks texts up by their pooled copies, so that a text is stored once.
  struct PoolHash {
    using is_transparent = void;
    const TextPool* texts;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    std::size_t operator()(std::uint32_t n) const noexcept { return (*this)((*texts)[n]); }
  };
  struct PoolEqual {
    using is_transparent = void;
    const TextPool* texts;
    std::string_view view(std::string_view text) const { return text; }
    std::string_view view(std::uint32_t n) const { return (*texts)[n]; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return view(a) == view(b);
    }
  };

  std::uint32_t number(std::string_view text) {
    if (const auto it = numbers_.find(text); it != numbers_.end()) return *it;
    const std::uint32_t n = entry_.texts.add(text);
    numbers_.insert(n);
    return n;
  }

  StoredFile& entry_;
  std::unordered_set<std::uint32_t, PoolHash, PoolEqual> numbers_;
  std::vector<std::uint32_t> reference_names_;
  std::vector<PackedRange> ranges_;
  std::vector<ReferenceKind> kinds_;
  std::vector<std::uint32_t> bindings_;
  std::vector<std::uint32_t> dependencies_;
};

inline const StoredSymbol& symbol_of(const StoredCandidate& c) { return c.file->symbols[c.symbol]; }

inline DefinitionCandidate unpack(const StoredCandidate& c) {
  return DefinitionCandidate{c.file->uri, symbol_of(c).range.unpack(), c.kind};
}

inline int priority_class(std::uint8_t kind) {
  using semantic::SymbolKind;
  using semantic::to_byte;
  if (kind == to_byte(SymbolKind::Subroutine) || kind == to_byte(SymbolKind::Method)) return 0;
  if (kind == to_byte(SymbolKind::Constant)) return 1;
  return 2;
}

inline auto position_key(const IndexRange& r) { return std::tie(r.start.line, r.start.column, r.end.line, r.end.column); }
inline auto position_key(const PackedRange& r) { return std::tie(r.start_line, r.start_column, r.end_line, r.end_column); }

// Definition order: priority class of the kind, then URI bytes, then lines
// and columns (byte offsets take no part).
inline bool candidate_less(const StoredCandidate& a, const StoredCandidate& b) {
  const int pa = priority_class(a.kind), pb = priority_class(b.kind);
  if (pa != pb) return pa < pb;
  if (a.file != b.file) {
    if (const int c = a.file->uri.compare(b.file->uri); c != 0) return c < 0;
  }
  return position_key(symbol_of(a).range) < position_key(symbol_of(b).range);
}

// Duplicates: same URI, same range including byte offsets, same kind.
inline bool candidate_same(const StoredCandidate& a, const StoredCandidate& b) {
  return a.kind == b.kind && symbol_of(a).range == symbol_of(b).range &&
         (a.file == b.file || a.file->uri == b.file->uri);
}

// Location order: URI bytes, then start line and column, end line and column.
inline bool location_less(std::string_view a_uri, const IndexRange& a, std::string_view b_uri, const IndexRange& b) {
  if (const int c = a_uri.compare(b_uri); c != 0) return c < 0;
  return position_key(a) < position_key(b);
}

// One site: URI and lines and columns, byte offsets left out.
struct Site {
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
inline Site site_of(std::string_view uri, const IndexRange& r) {
  return Site{uri, r.start.line, r.start.column, r.end.line, r.end.column};
}
inline Site site_of(std::string_view uri, const PackedRange& r) {
  return Site{uri, r.start_line, r.start_column, r.end_line, r.end_column};
}

// The text after the last "::", or none for a name without one.
inline std::optional<std::string_view> bare_name(std::string_view name) {
  const auto cut = name.rfind("::");
  if (cut == std::string_view::npos) return std::nullopt;
  return name.substr(cut + 2);
}

inline std::string sigil_of(std::uint8_t kind) {
  return std::string(semantic::sigil(static_cast<semantic::SymbolKind>(kind)));
}

// True for a `file` URL with an empty host whose path holds only characters
// the URL serialisation keeps as they are, and no dot segments: it is its
// own serialisation (as the URLs the indexing run builds from paths are).
inline bool is_serialized_file_url(std::string_view uri) {
  if (!uri.starts_with("file:///")) return false;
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
inline std::string serialized_uri(std::string_view uri) {
  const std::string_view trimmed = base::trim(uri, base::unicode_white_space);
  if (is_serialized_file_url(trimmed)) return std::string(trimmed);
  const auto parsed = base::parse_url(trimmed);
  return parsed ? parsed->serialize() : std::string(trimmed);
}

} // namespace detail

} // namespace vandrel::workspace
