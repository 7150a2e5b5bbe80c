// Indexing one file, removing one, and the name-based queries. Parsing and
// the tree walks run before any lock of the index is taken; only the commit
// holds `files` (and, inside it, the two global maps).
//
// The global definition lists stay sorted (subroutines and methods first,
// then constants, then the rest; each by URI and position) and free of
// neighbouring duplicates after every change. A commit merges its own new
// candidates into the lists it touched; the others are already in order.
//
// A file entry keeps each of its texts once, in a pool, and everything else
// as numbers: a dense module costs a few bytes per byte of text instead of
// tens. A symbol's qualified name is mostly its package and name joined, so
// only the ones that are not are pooled. Every symbol is also its name's
// declaration site, so those sites are not stored again among the
// references; the global maps hold the file entries, not copies of their
// records.
#include "workspace/index/workspace_index.hpp"

#include "base/siphash.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "workspace/discovery/folder_uris.hpp"
#include "workspace/facts/file_fact_shard.hpp"
#include "workspace/walk/index_visitor.hpp"
#include "workspace/walk/symbol_decls.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <tuple>

namespace vandrel::workspace {
namespace {

std::uint32_t saturated_u32(std::size_t value) {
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
};

void append_lowercase(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return;
  }
  if (c == 0x130) { // the one character whose lower case is two
    base::append_utf8(out, U'i');
    base::append_utf8(out, 0x307);
    return;
  }
  base::append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
}

// The first place of `needle` in `text` at or after `from`. The C
// library's search skips ahead by whole words where `find` tests every
// place the first byte occurs; the symbol search runs it over every file.
std::size_t find_in_search_text(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

std::string lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      ++at;
      continue;
    }
    const auto ch = base::decode_utf8(text, at);
    append_lowercase(out, ch.cp);
    at += ch.len == 0 ? 1 : ch.len;
  }
  return out;
}

// One name the file's references are stored under, with where its
// declarations and its other references begin; each ends where the next
// name's begin.
struct NameEntry {
  std::uint32_t text = 0;
  std::uint32_t first_declaration = 0;
  std::size_t first_site = 0; // a byte of `StoredFile::sites`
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
    out_.push_back(static_cast<std::uint8_t>(kind));
    put_difference(r.start_byte, previous_byte_);
    put_difference(r.start_line, previous_line_);
    put(r.start_column);
    put_difference(r.end_byte, r.start_byte);
    put_difference(r.end_line, r.start_line);
    put_difference(r.end_column, r.start_column);
    // A lexical's binding is its declaration's start plus one, mostly a
    // little before the reference: coded as the distance back, plus one so
    // that 0 stays "no binding".
    if (binding == kNoBinding) put(0);
    else put(zigzag(static_cast<std::int64_t>(r.start_byte) + 1 - binding) + 1);
    previous_byte_ = r.start_byte;
    previous_line_ = r.start_line;
  }

private:
  static std::uint64_t zigzag(std::int64_t d) {
    return d < 0 ? (static_cast<std::uint64_t>(-(d + 1)) << 1) | 1 : static_cast<std::uint64_t>(d) << 1;
  }
  void put(std::uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<std::uint8_t>(v));
  }
  void put_difference(std::uint32_t value, std::uint32_t base) {
    put(zigzag(static_cast<std::int64_t>(value) - static_cast<std::int64_t>(base)));
  }

  std::vector<std::uint8_t>& out_;
  std::uint32_t previous_byte_ = 0, previous_line_ = 0;
};

class SiteReader {
public:
  SiteReader(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {}
  bool done() const { return at_ == end_; }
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

private:
  std::uint64_t get() {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t b = *at_++;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (b < 0x80) return v;
    }
  }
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

bool is_variable_kind(std::uint8_t kind) { return kind <= 2; }

std::string_view bare_of(std::string_view name, std::uint8_t kind) {
  return is_variable_kind(kind) && !name.empty() ? name.substr(1) : name;
}

} // namespace

namespace detail {

struct StoredFile {
  std::string uri; // as indexed
  std::shared_ptr<const std::string> folder_uri; // null: in no folder
  TextPool texts;
  std::vector<StoredSymbol> symbols; // in the order indexing found them
  std::vector<NameEntry> names;      // sorted by text
  std::vector<std::uint32_t> declarations; // symbol numbers, grouped by name as `names` is
  std::vector<std::uint8_t> sites;         // the other references, grouped by name (`SiteWriter`)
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
  std::uint64_t content_hash = 0;
  std::uint32_t generation = 0;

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
      reader.next(range, kind, binding);
      site(range, kind, binding);
    }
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

} // namespace detail

namespace {

using detail::StoredFile;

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

std::string key_of(const DefinitionList& list) {
  const StoredCandidate& c = list.records.front();
  const StoredSymbol& s = c.file->symbols[c.symbol];
  return c.by_qualified ? *c.file->qualified(s) : std::string(c.file->name(s));
}
bool key_is(const DefinitionList& list, std::string_view name) {
  const StoredCandidate& c = list.records.front();
  const StoredSymbol& s = c.file->symbols[c.symbol];
  return c.by_qualified ? c.file->qualified_is(s, name) : c.file->name(s) == name;
}
std::string_view key_of(const ReferenceList& list) {
  const ReferringFile& r = list.records.front();
  return r.file->texts[r.file->names[r.name].text];
}
bool key_is(const ReferenceList& list, std::string_view name) { return key_of(list) == name; }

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

} // namespace

namespace detail {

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

} // namespace detail

namespace {

using detail::DefinitionMap;
using detail::ReferenceMap;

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
              const std::optional<std::string>& container, const PackedRange& range, std::uint8_t kind) {
    StoredSymbol s;
    s.range = range;
    s.kind = kind;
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
    entry_.search_text.append(lowercase(name)).push_back('\0');
    if (qualified) entry_.search_text.append(lowercase(*qualified)).push_back('\0');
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

const StoredSymbol& symbol_of(const StoredCandidate& c) { return c.file->symbols[c.symbol]; }

DefinitionCandidate unpack(const StoredCandidate& c) {
  return DefinitionCandidate{c.file->uri, symbol_of(c).range.unpack(), c.kind};
}

int priority_class(std::uint8_t kind) {
  using semantic::SymbolKind;
  using semantic::to_byte;
  if (kind == to_byte(SymbolKind::Subroutine) || kind == to_byte(SymbolKind::Method)) return 0;
  if (kind == to_byte(SymbolKind::Constant)) return 1;
  return 2;
}

auto position_key(const IndexRange& r) { return std::tie(r.start.line, r.start.column, r.end.line, r.end.column); }
auto position_key(const PackedRange& r) { return std::tie(r.start_line, r.start_column, r.end_line, r.end_column); }

// Definition order: priority class of the kind, then URI bytes, then lines
// and columns (byte offsets take no part).
bool candidate_less(const StoredCandidate& a, const StoredCandidate& b) {
  const int pa = priority_class(a.kind), pb = priority_class(b.kind);
  if (pa != pb) return pa < pb;
  if (a.file != b.file) {
    if (const int c = a.file->uri.compare(b.file->uri); c != 0) return c < 0;
  }
  return position_key(symbol_of(a).range) < position_key(symbol_of(b).range);
}

// Duplicates: same URI, same range including byte offsets, same kind.
bool candidate_same(const StoredCandidate& a, const StoredCandidate& b) {
  return a.kind == b.kind && symbol_of(a).range == symbol_of(b).range &&
         (a.file == b.file || a.file->uri == b.file->uri);
}

// Location order: URI bytes, then start line and column, end line and column.
bool location_less(std::string_view a_uri, const IndexRange& a, std::string_view b_uri, const IndexRange& b) {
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
Site site_of(std::string_view uri, const IndexRange& r) {
  return Site{uri, r.start.line, r.start.column, r.end.line, r.end.column};
}
Site site_of(std::string_view uri, const PackedRange& r) {
  return Site{uri, r.start_line, r.start_column, r.end_line, r.end_column};
}

// The text after the last "::", or none for a name without one.
std::optional<std::string_view> bare_name(std::string_view name) {
  const auto cut = name.rfind("::");
  if (cut == std::string_view::npos) return std::nullopt;
  return name.substr(cut + 2);
}

std::string sigil_of(std::uint8_t kind) {
  return std::string(semantic::sigil(static_cast<semantic::SymbolKind>(kind)));
}

// True for a `file` URL with an empty host whose path holds only characters
// the URL serialisation keeps as they are, and no dot segments: it is its
// own serialisation (as the URLs the indexing run builds from paths are).
bool is_serialized_file_url(std::string_view uri) {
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
std::string serialized_uri(std::string_view uri) {
  const std::string_view trimmed = base::trim_unicode_white_space(uri);
  if (is_serialized_file_url(trimmed)) return std::string(trimmed);
  const auto parsed = base::parse_url(trimmed);
  return parsed ? parsed->serialize() : std::string(trimmed);
}

} // namespace

std::uint64_t hash_uri_to_file_id(std::string_view uri_text) { return base::content_hash(uri_text); }

PackedRange PackedRange::pack(const IndexRange& range) {
  return PackedRange{saturated_u32(range.start.byte), range.start.line, range.start.column,
                     saturated_u32(range.end.byte),   range.end.line,   range.end.column};
}

IndexRange PackedRange::unpack() const {
  return IndexRange{base::Position{start_byte, start_line, start_column}, base::Position{end_byte, end_line, end_column}};
}

WorkspaceIndex::WorkspaceIndex()
    : global_definitions_(std::make_unique<DefinitionMap>()), global_references_(std::make_unique<ReferenceMap>()) {}
WorkspaceIndex::~WorkspaceIndex() = default;

void WorkspaceIndex::set_workspace_folders(std::vector<std::string> folder_uris) {
  std::vector<std::shared_ptr<const std::string>> folders;
  folders.reserve(folder_uris.size());
  for (auto& f : folder_uris) folders.push_back(std::make_shared<const std::string>(std::move(f)));
  std::unique_lock lock(folders_mutex_);
  folders_ = std::move(folders);
}

std::vector<std::string> WorkspaceIndex::workspace_folders() const {
  std::vector<std::string> out;
  std::shared_lock lock(folders_mutex_);
  out.reserve(folders_.size());
  for (const auto& f : folders_) out.push_back(*f);
  return out;
}

std::shared_ptr<const std::string> WorkspaceIndex::folder_for(std::string_view uri) const {
  std::shared_lock lock(folders_mutex_);
  const std::shared_ptr<const std::string>* best = nullptr;
  for (const auto& f : folders_) {
    if (uri_is_under_folder(*f, uri) && (!best || f->size() > (*best)->size())) best = &f;
  }
  return best ? *best : nullptr;
}

void WorkspaceIndex::store_document(const std::string& key, const std::string& uri_text, std::string_view text) {
  documents_.modify([&](DocumentStore::Map& documents) {
    auto it = documents.find(key);
    if (it != documents.end()) {
      // A text the editor sent (version 2 and up) is newer than the disk's.
      if (it->second.version > 1) return;
      it->second.version = 1;
      it->second.line_index = std::make_shared<const base::LineIndex>(std::string(text));
      return;
    }
    documents[key] = Document{uri_text, 1, std::make_shared<const base::LineIndex>(std::string(text))};
  });
}

base::Result<std::monostate, std::string> WorkspaceIndex::index_file_with_generation(std::string_view uri,
                                                                                     std::string_view text,
                                                                                     std::uint32_t generation,
                                                                                     const parser::Node* tree) {
  const std::string uri_text = serialized_uri(uri);
  const std::string key = base::uri_key(uri_text);
  if (key.empty()) return base::Err(std::string("empty file URI"));
  const std::uint64_t hash = base::content_hash(text);
  {
    std::unique_lock lock(files_mutex_);
    auto it = files_.find(key);
    if (it != files_.end() && it->second->content_hash == hash) {
      it->second->generation = std::max(it->second->generation, generation);
      return std::monostate{};
    }
  }

  store_document(key, uri_text, text);
  std::optional<parser::ParseOutcome> parsed;
  if (!tree) {
    parsed = parser::parse(text);
    if (parsed->fatal) return base::Err("Parse error: " + parsed->fatal->display());
    tree = &parsed->tree;
  }
  const auto document = documents_.get(uri_text);
  if (!document) return base::Err(std::string("Document not found"));
  // Positions come from the text that was parsed: the stored document may be
  // the editor's newer buffer, whose lines are not this text's.
  std::optional<base::LineIndex> own_lines;
  if (document->line_index->text() != text) own_lines.emplace(std::string(text));
  const base::LineIndex& lines = own_lines ? *own_lines : *document->line_index;
  PositionCursor positions(lines);

  auto entry = std::make_unique<StoredFile>();
  entry->uri = uri_text;
  entry->folder_uri = folder_for(uri_text);
  entry->content_hash = hash;
  entry->generation = generation;

  EntryBuilder builder(*entry);
  auto decls = extract_symbol_decls(*tree, std::string("main"));
  entry->symbols.reserve(decls.size());
  std::string name;
  std::optional<std::string> qualified, container;
  for (auto& decl : decls) {
    const bool variable = is_variable_kind(decl.kind);
    const base::ByteSpan span = variable && decl.name_span ? *decl.name_span : decl.span;
    name = variable ? sigil_of(decl.kind) + decl.name : std::move(decl.name);
    const bool lexical = decl.declarator && (*decl.declarator == "my" || *decl.declarator == "state");
    qualified.reset();
    container.reset();
    if (!lexical && !decl.qualified_name.empty()) qualified = std::move(decl.qualified_name);
    if (decl.kind != semantic::to_byte(semantic::SymbolKind::Package)) container = std::move(decl.container);
    builder.symbol(name, qualified, container, PackedRange::pack(positions.range(span)), decl.kind);
  }
  IndexVisitor(lines).visit_node(*tree, builder);
  std::move(builder).finish();
  IndexedFileFacts facts =
      build_file_facts(uri_text, *tree, text, generation, *entry, own_lines ? nullptr : document->line_index);

  std::unique_lock files_lock(files_mutex_);
  if (auto previous = files_.find(key); previous != files_.end()) {
    {
      std::unique_lock lock(references_mutex_);
      remove_file_global_refs(*global_references_, *previous->second);
    }
    std::unique_lock lock(definitions_mutex_);
    incremental_remove_symbols(files_, *global_definitions_, *previous->second);
  }
  // The previous entry is gone from both global maps, so it may go now.
  {
    // The entry takes over its predecessor's place in the search list.
    const auto previous = files_.find(key);
    if (previous != files_.end()) entry->search_slot = previous->second->search_slot;
    else {
      entry->search_slot = search_slots_.size();
      search_slots_.emplace_back();
    }
    search_slots_[entry->search_slot] = SearchSlot{entry.get(), entry->search_text.data(), entry->search_text.size()};
  }
  const StoredFile& stored = *files_.insert_or_assign(key, std::move(entry)).first->second;
  std::unique_lock definitions_lock(definitions_mutex_);
  add_definitions(*global_definitions_, stored);
  {
    std::unique_lock lock(references_mutex_);
    for (std::uint32_t at = 0; at < stored.names.size(); ++at)
      global_references_->add(ReferringFile{&stored, at}, stored.texts[stored.names[at].text]);
  }
  commit_file_facts(key, uri_text, std::move(facts));
  return std::monostate{};
}

void WorkspaceIndex::add_definitions(DefinitionMap& definitions, const StoredFile& entry) {
  // Each touched list: its length before this file's candidates, so that
  // only the new tail is sorted and then merged into the sorted head.
  std::vector<std::pair<SmallList<StoredCandidate>*, std::size_t>> touched;
  const auto append = [&](std::string_view name, const StoredCandidate& candidate) {
    auto it = definitions.find(name);
    if (it == definitions.end()) {
      it = definitions.emplace(DefinitionList{SmallList<StoredCandidate>(candidate)}).first;
      touched.emplace_back(&it->records, 0);
      return;
    }
    auto& list = it->records;
    if (std::none_of(touched.begin(), touched.end(), [&](const auto& t) { return t.first == &list; }))
      touched.emplace_back(&list, list.size());
    list.push_back(candidate);
  };
  for (std::uint32_t i = 0; i < entry.symbols.size(); ++i) {
    const StoredSymbol& symbol = entry.symbols[i];
    if (const auto qualified = entry.qualified(symbol)) append(*qualified, StoredCandidate{&entry, i, symbol.kind, true});
    append(entry.name(symbol), StoredCandidate{&entry, i, symbol.kind, false});
  }
  for (auto& [list, head] : touched) {
    // A stable sort of head + tail equals sorting the tail alone and merging:
    // the head is sorted, and merging keeps head elements before equal tail
    // ones. Files mostly arrive in URI order, so the tail usually just
    // follows the head and no merge is needed.
    const auto middle = list->begin() + head;
    std::stable_sort(middle, list->end(), candidate_less);
    if (head == 0 || !candidate_less(*middle, *std::prev(middle))) {
      const auto from = head == 0 ? middle : std::prev(middle);
      list->erase_tail(std::unique(from, list->end(), candidate_same));
    } else {
      std::inplace_merge(list->begin(), middle, list->end(), candidate_less);
      list->erase_tail(std::unique(list->begin(), list->end(), candidate_same));
    }
  }
}

void WorkspaceIndex::incremental_remove_symbols(const Files&, DefinitionMap& definitions, const StoredFile& removed) {
  // Every list stays sorted and free of neighbouring duplicates when records
  // leave it, and an emptied list leaves the map: building the map afresh
  // would give the same lists, so the cost stays that of the file's names.
  // The file's candidates sit exactly under its symbols' names and
  // qualified names, so nothing of it is left behind.
  const auto drop = [&](std::string_view name) {
    auto it = definitions.find(name);
    if (it == definitions.end()) return;
    drop_from(definitions, it, [&](const StoredCandidate& c) { return c.file == &removed; });
  };
  for (const auto& symbol : removed.symbols) {
    if (definitions.empty()) break;
    if (const auto qualified = removed.qualified(symbol)) drop(*qualified);
    drop(removed.name(symbol));
  }
}

void WorkspaceIndex::remove_file_global_refs(ReferenceMap& references, const StoredFile& removed) {
  for (const auto& n : removed.names) {
    if (references.empty()) break;
    auto it = references.find(removed.texts[n.text]);
    if (it == references.end()) continue;
    const auto mine = [&](const ReferringFile& r) { return r.file == &removed; };
    if (std::all_of(it->records.begin(), it->records.end(), mine)) references.forget(*it);
    drop_from(references, it, mine);
  }
}

void WorkspaceIndex::remove_file(std::string_view uri) {
  const std::string normalised = base::normalize_uri(uri);
  const std::string key = base::uri_key(normalised);
  documents_.remove(key);

  std::unique_lock files_lock(files_mutex_);
  auto node = files_.extract(key);
  if (node.empty()) return;
  const StoredFile& removed = *node.mapped();
  // The last search slot fills the removed one's place.
  if (removed.search_slot + 1 != search_slots_.size()) {
    search_slots_[removed.search_slot] = search_slots_.back();
    search_slots_[removed.search_slot].file->search_slot = removed.search_slot;
  }
  search_slots_.pop_back();
  remove_file_facts(key, normalised);

  // The global lists point into the entry about to go; its records sit
  // exactly under its own names, which the two calls visit.
  std::unique_lock definitions_lock(definitions_mutex_);
  incremental_remove_symbols(files_, *global_definitions_, removed);
  std::unique_lock references_lock(references_mutex_);
  remove_file_global_refs(*global_references_, removed);
}

IndexedFileFacts WorkspaceIndex::build_file_facts(std::string_view uri_text, const parser::Node& tree,
                                                  std::string_view text, std::uint32_t generation,
                                                  const StoredFile& entry,
                                                  std::shared_ptr<const base::LineIndex> lines) {
  const facts::FileId file_id = hash_uri_to_file_id(uri_text);
  facts::FileFacts built = facts::extract_file_facts(uri_text, file_id, generation, tree, text, false);
  // A file that yields no facts at all is still known by its symbols.
  if (facts::is_empty_shard(built.shard)) {
    std::vector<std::pair<std::string, std::optional<std::string>>> symbols;
    symbols.reserve(entry.symbols.size());
    for (const auto& symbol : entry.symbols) symbols.emplace_back(std::string(entry.name(symbol)), entry.qualified(symbol));
    built.shard = facts::fallback_fact_shard(uri_text, file_id, generation, symbols);
  }
  return IndexedFileFacts{facts::compact_file_facts(std::move(built), std::move(lines))};
}

void WorkspaceIndex::commit_file_facts(const std::string& key, std::string_view, IndexedFileFacts facts) {
  semantic_facts_.commit(key, std::move(facts.facts));
}

void WorkspaceIndex::remove_file_facts(const std::string& key, std::string_view) { semantic_facts_.remove(key); }

bool WorkspaceIndex::contains(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  return files_.find(key) != files_.end();
}

std::optional<FileIndex> WorkspaceIndex::file(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  auto it = files_.find(key);
  if (it == files_.end()) return std::nullopt;
  return it->second->unpack();
}

IndexCounts WorkspaceIndex::counts() const {
  std::shared_lock lock(files_mutex_);
  IndexCounts c;
  c.files = files_.size();
  for (const auto& [key, f] : files_) c.symbols += f->symbols.size();
  return c;
}

IndexPartSizes WorkspaceIndex::part_sizes() const {
  IndexPartSizes sizes;
  {
    std::shared_lock lock(files_mutex_);
    sizes.files = files_.size();
    {
      std::shared_lock definitions(definitions_mutex_);
      sizes.definition_names = global_definitions_->size();
    }
    std::shared_lock references(references_mutex_);
    sizes.reference_names = global_references_->size();
  }
  sizes.documents = documents_.size();
  return sizes;
}

std::vector<std::string> WorkspaceIndex::files_in_folder(std::string_view folder_uri) const {
  std::vector<std::string> keys;
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) {
    if (f->folder_uri && *f->folder_uri == folder_uri) keys.push_back(key);
  }
  return keys;
}

std::vector<WorkspaceSymbol> WorkspaceIndex::file_symbols(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::vector<WorkspaceSymbol> out;
  std::shared_lock lock(files_mutex_);
  if (auto it = files_.find(key); it != files_.end()) it->second->append_symbols(out);
  return out;
}

std::vector<WorkspaceSymbol> WorkspaceIndex::all_symbols() const {
  std::vector<WorkspaceSymbol> out;
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) f->append_symbols(out);
  return out;
}

bool WorkspaceIndex::has_symbols() const {
  std::shared_lock lock(files_mutex_);
  return std::any_of(files_.begin(), files_.end(), [](const auto& f) { return !f.second->symbols.empty(); });
}

std::vector<WorkspaceSymbol> WorkspaceIndex::search_source_symbols(std::string_view query) const {
  const std::string q = lowercase(base::trim_unicode_white_space(query));
  std::vector<WorkspaceSymbol> out;
  std::shared_lock lock(files_mutex_);
  if (q.empty()) {
    for (const auto& [key, f] : files_) f->append_symbols(out);
    return out;
  }
  // A match lies inside one name: the NULs between them keep it from
  // spanning two (a query holding a NUL matches no name at all).
  if (q.find('\0') != std::string::npos) return out;
  // The search texts are read from one list, not through the file map:
  // no pointer chase per file before its text.
  for (const SearchSlot& slot : search_slots_) {
    const std::string_view text(slot.text, slot.size);
    if (text.size() < q.size()) continue;
    const StoredFile* f = slot.file;
    const auto& starts = f->search_starts;
    for (std::size_t at = find_in_search_text(text, q, 0); at != std::string_view::npos;) {
      const std::size_t symbol =
          static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
      const std::size_t end = symbol + 1 < starts.size() ? starts[symbol + 1] : text.size();
      if (at + q.size() <= end) out.push_back(f->symbol(f->symbols[symbol]));
      at = end < text.size() ? find_in_search_text(text, q, end) : std::string_view::npos;
    }
  }
  return out;
}

std::vector<WorkspaceSymbol> WorkspaceIndex::get_package_members(std::string_view package) const {
  const std::string prefix = std::string(package) + "::";
  std::vector<WorkspaceSymbol> out;
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) {
    // A member's container starts with the package (or is a start of it),
    // unless its qualified name is written out in full; the symbols say
    // exactly.
    const bool possible =
        std::any_of(f->containers.begin(), f->containers.end(),
                    [&](std::uint32_t c) {
                      const std::string_view text = f->texts[c];
                      return text.starts_with(package) || package.starts_with(text);
                    }) ||
        std::any_of(f->free_qualified.begin(), f->free_qualified.end(),
                    [&](std::uint32_t i) { return f->qualified_starts_with(f->symbols[i], prefix); });
    if (!possible) continue;
    for (const auto& s : f->symbols) {
      bool member = s.container != kNoText && f->texts[s.container] == package;
      if (!member && s.qualified != kNoText) member = f->qualified_starts_with(s, prefix);
      if (member) out.push_back(f->symbol(s));
    }
  }
  return out;
}

std::vector<WorkspaceSymbol> WorkspaceIndex::rank_symbols_by_folder(std::vector<WorkspaceSymbol> symbols,
                                                                    std::string_view uri) const {
  const auto folder = folder_for(serialized_uri(uri));
  const auto score = [&](const WorkspaceSymbol& s) {
    return folder && s.workspace_folder_uri && *s.workspace_folder_uri == *folder ? 0 : 1;
  };
  std::stable_sort(symbols.begin(), symbols.end(), [&](const WorkspaceSymbol& a, const WorkspaceSymbol& b) {
    const int sa = score(a), sb = score(b);
    return sa != sb ? sa < sb : a.name < b.name;
  });
  return symbols;
}

std::vector<DefinitionCandidate> WorkspaceIndex::definition_candidates(std::string_view name) const {
  std::vector<DefinitionCandidate> out;
  std::shared_lock files_lock(files_mutex_);
  std::shared_lock lock(definitions_mutex_);
  if (auto it = global_definitions_->find(name); it != global_definitions_->end())
    for (const auto& c : it->records) out.push_back(unpack(c));
  return out;
}

std::vector<Location> WorkspaceIndex::global_references_of(std::string_view name) const {
  std::vector<Location> out;
  std::shared_lock files_lock(files_mutex_);
  std::shared_lock lock(references_mutex_);
  if (auto it = global_references_->find(name); it != global_references_->end())
    for (const ReferringFile& referring : it->records) {
      const StoredFile& f = *referring.file;
      f.for_each_site(referring.name, [&](const PackedRange& r, ReferenceKind) { out.push_back(Location{f.uri, r.unpack()}); });
    }
  return out;
}

std::optional<Location> WorkspaceIndex::find_definition(std::string_view name) const {
  std::shared_lock lock(files_mutex_);
  return find_definition_locked(name);
}

std::optional<Location> WorkspaceIndex::find_definition_locked(std::string_view name) const {
  {
    std::shared_lock lock(definitions_mutex_);
    if (auto it = global_definitions_->find(name); it != global_definitions_->end() && !it->records.empty()) {
      const StoredCandidate& first = it->records.front();
      return Location{first.file->uri, symbol_of(first).range.unpack()};
    }
  }
  const StoredFile* best_file = nullptr;
  IndexRange best;
  for (const auto& [key, f] : files_) {
    for (const auto& s : f->symbols) {
      if (f->name(s) != name && !f->qualified_is(s, name)) continue;
      const IndexRange range = s.range.unpack();
      if (!best_file || location_less(f->uri, range, best_file->uri, best)) {
        best_file = f.get();
        best = range;
      }
    }
  }
  if (!best_file) return std::nullopt;
  return Location{best_file->uri, best};
}

std::pair<const StoredFile*, std::uint32_t> WorkspaceIndex::origin_binding_locked(const SymbolKey& key) const {
  if (!key.sigil || !key.origin_uri) return {nullptr, kNoBinding};
  const auto it = files_.find(base::uri_key(*key.origin_uri));
  if (it == files_.end()) return {nullptr, kNoBinding};
  const StoredFile& f = *it->second;
  const std::size_t at = f.find(std::string(1, *key.sigil) + key.name);
  std::uint32_t binding = kNoBinding;
  if (at != std::string_view::npos) {
    const std::size_t offset = key.origin_offset;
    bool found = false;
    f.for_each_bound_site(at, [&](const PackedRange& r, ReferenceKind, std::uint32_t b) {
      if (!found && r.start_byte <= offset && (offset < r.end_byte || offset == r.start_byte)) {
        found = true;
        binding = b;
      }
    });
  }
  return {&f, binding};
}

std::optional<Location> WorkspaceIndex::find_variable_def_locked(const SymbolKey& key) const {
  const std::string name = std::string(1, *key.sigil) + key.name;
  if (const auto [file, binding] = origin_binding_locked(key); binding != kNoBinding) {
    for (const auto& s : file->symbols)
      if (file->binding_of(s) == binding && file->name(s) == name) return Location{file->uri, s.range.unpack()};
    return std::nullopt; // a signature parameter: declared, but no symbol of its own
  }
  {
    // The package variable: the first candidate that is no lexical.
    std::shared_lock lock(definitions_mutex_);
    if (auto it = global_definitions_->find(name); it != global_definitions_->end())
      for (const auto& c : it->records)
        if (c.file->binding_of(symbol_of(c)) == kNoBinding) return Location{c.file->uri, symbol_of(c).range.unpack()};
  }
  return find_definition_locked(name);
}

std::optional<Location> WorkspaceIndex::find_def(const SymbolKey& key) const {
  if (key.sigil) {
    std::shared_lock lock(files_mutex_);
    return find_variable_def_locked(key);
  }
  if (key.kind == 2) {
    if (auto found = find_definition(key.pkg)) return found;
    return find_definition(key.name);
  }
  return find_definition(key.pkg + "::" + key.name);
}

std::vector<Location> WorkspaceIndex::find_references(std::string_view name) const {
  std::shared_lock lock(files_mutex_);
  return find_references_locked(name);
}

std::vector<Location> WorkspaceIndex::find_references_locked(std::string_view name) const {
  std::vector<Location> out;
  std::unordered_set<Site, SiteHash> seen;
  std::shared_lock lock(references_mutex_);
  const auto add_list = [&](const ReferenceList& list) {
    for (const ReferringFile& referring : list.records) {
      const StoredFile& f = *referring.file;
      f.for_each_site(referring.name, [&](const PackedRange& r, ReferenceKind) {
        if (seen.insert(site_of(f.uri, r)).second) out.push_back(Location{f.uri, r.unpack()});
      });
    }
  };
  if (auto it = global_references_->find(name); it != global_references_->end()) add_list(*it);
  if (const auto bare = bare_name(name)) {
    if (auto it = global_references_->find(*bare); it != global_references_->end()) add_list(*it);
  } else if (const auto b = global_references_->by_bare.find(name); b != global_references_->by_bare.end()) {
    // A bare query also finds every qualified form of the name.
    for (const ReferenceList* list : b->second) add_list(*list);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Location& a, const Location& b) { return location_less(a.uri, a.range, b.uri, b.range); });
  return out;
}

std::vector<Location> WorkspaceIndex::find_refs(const SymbolKey& key) const {
  std::vector<Location> found;
  {
    std::shared_lock lock(files_mutex_);
    // The files with references under a name are that name's global list.
    const auto referring = [&](std::string_view name, const auto& visit) {
      std::shared_lock references_lock(references_mutex_);
      if (auto it = global_references_->find(name); it != global_references_->end())
        for (const ReferringFile& r : it->records) visit(*r.file, r.name);
    };
    const auto collect = [&](std::string_view name) {
      referring(name, [&](const StoredFile& f, std::size_t at) {
        f.for_each_site(at, [&](const PackedRange& r, ReferenceKind) { found.push_back(Location{f.uri, r.unpack()}); });
      });
    };
    if (key.sigil) {
      // A lexical's sites are in its own file and bound to it; a package
      // variable's are the unbound ones everywhere.
      const std::string name = std::string(1, *key.sigil) + key.name;
      const auto [origin, binding] = origin_binding_locked(key);
      const auto collect_bound = [&](const StoredFile& f, std::size_t at) {
        f.for_each_bound_site(at, [&](const PackedRange& r, ReferenceKind, std::uint32_t b) {
          if (b == binding) found.push_back(Location{f.uri, r.unpack()});
        });
      };
      if (binding != kNoBinding) {
        if (const std::size_t at = origin->find(name); at != std::string_view::npos) collect_bound(*origin, at);
      } else {
        referring(name, collect_bound);
      }
    } else if (key.pkg == "main") {
      found = find_references_locked("main::" + key.name);
      collect(key.name);
    } else {
      found = find_references_locked(key.pkg + "::" + key.name);
    }
  }
  if (const auto definition = find_def(key))
    std::erase_if(found, [&](const Location& l) { return l == *definition; });
  std::vector<Location> out;
  std::unordered_set<Site, SiteHash> seen;
  for (auto& l : found)
    if (seen.insert(site_of(l.uri, l.range)).second) out.push_back(l);
  return out;
}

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
      ++i;
    } else {
      legacy += canonical[i];
    }
  }
  std::vector<std::string> out;
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) {
    if (f->depends_on(module) || f->depends_on(canonical) || f->depends_on(legacy)) out.push_back(key);
  }
  return out;
}

std::size_t WorkspaceIndex::count_usages(std::string_view name) const {
  std::shared_lock lock(files_mutex_);
  return count_usages_outside_locked(name, {});
}

// The caller holds the files lock; the references lock is taken here, after it.
std::size_t WorkspaceIndex::count_usages_outside_locked(std::string_view name, std::string_view exclude_key) const {
  // The files with references under a name are that name's global list.
  std::unordered_set<Site, SiteHash> seen;
  const auto bare = bare_name(name);
  std::shared_lock references_lock(references_mutex_);
  const auto record = [&](const ReferenceList& list) {
    for (const ReferringFile& referring : list.records) {
      const StoredFile& f = *referring.file;
      if (!exclude_key.empty() && base::uri_key(f.uri) == exclude_key) continue;
      f.for_each_site(referring.name, [&](const PackedRange& r, ReferenceKind kind) {
        if (kind != ReferenceKind::Definition) seen.insert(site_of(f.uri, r));
      });
    }
  };
  if (auto it = global_references_->find(name); it != global_references_->end()) record(*it);
  if (bare) {
    if (auto it = global_references_->find(*bare); it != global_references_->end()) record(*it);
  } else if (const auto b = global_references_->by_bare.find(name); b != global_references_->by_bare.end()) {
    for (const ReferenceList* list : b->second) record(*list);
  }
  return seen.size();
}

} // namespace vandrel::workspace
