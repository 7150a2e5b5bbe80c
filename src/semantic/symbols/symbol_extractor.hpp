// Turns one parsed Perl file into its `SymbolTable` in a single depth-first
// walk in source order. Plain computation on the caller's thread: no locks,
// no I/O, never fails. The walk keeps its own work stack, so only the heap
// grows with the tree's depth.
//
// One extractor serves one extraction: make it with `new_with_source`, call
// `extract` on an rvalue (`std::move(extractor).extract(root)`).
#pragma once

#include "parser/parse.hpp"
#include "semantic/classes/names.hpp"
#include "semantic/frameworks/framework_context.hpp"
#include "semantic/symbols/symbol_table.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vandrel::perl {
struct StatementReuse;
} // namespace vandrel::perl

namespace vandrel::semantic {

// 64-bit keys to 64-bit values in one flat array, open addressed: the
// memos' record of each statement's last key is made anew on every
// keystroke, and a node per statement cost an allocation and a free each
// time.
class StatementKeyMap {
public:
  // Room for `count` keys without growing.
  void reserve(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }
  // Adds `key` with `value` unless `key` is there already.
  void emplace(std::uint64_t key, std::uint64_t value) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
    Slot& slot = slots_[index_of(key)];
    if (slot.used) return;
    slot = Slot{key, value, true};
    ++size_;
  }
  // The value of `key`, or null.
  const std::uint64_t* find(std::uint64_t key) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[index_of(key)];
    return slot.used ? &slot.value : nullptr;
  }
  std::size_t size() const { return size_; }
  void clear() {
    slots_.clear();
    size_ = 0;
  }

private:
  struct Slot {
    std::uint64_t key = 0, value = 0;
    bool used = false;
  };
  // The slot that holds `key`, or the free one where it would go.
  std::size_t index_of(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = ((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;; at = (at + 1) & mask)
      if (!slots_[at].used || slots_[at].key == key) return at;
  }
  void rehash(std::size_t capacity) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    for (const Slot& slot : old)
      if (slot.used) slots_[index_of(slot.key)] = slot;
  }
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// What `SymbolExtractor::declared_names` remembers of one document between
// calls: the names each top-level statement declared, keyed by the
// statement's text and the context it was read in. One per document; not
// thread-safe.
class DeclaredNamesMemo {
public:
  std::size_t size() const { return by_key_.size(); }
  void clear() {
    by_key_.clear();
    by_prefix_.clear();
  }

private:
  friend class SymbolExtractor;
  std::unordered_map<std::uint64_t, std::vector<std::string>> by_key_;
  // The shape each statement's tree had last time, by the text up to and
  // including the statement after it.
  StatementKeyMap by_prefix_;
};

// What `SymbolExtractor::extract` with a memo remembers of one document
// between calls: what each top-level statement added to the table, keyed by
// the statement's text and tree and the context it was read in, with spans
// and scope ids relative to the statement. One per document; not
// thread-safe.
class SymbolTableMemo {
public:
  std::size_t size() const { return by_key_.size(); }
  void clear() {
    by_key_.clear();
    by_prefix_.clear();
    name_ids_.clear();
    symbol_counts_.clear();
    reference_counts_.clear();
    shapes_.clear();
    notes_.clear();
    packages_.clear();
    id_names_.clear();
    pod_reads_.clear();
    head1_free_ = false;
    spare_.reset();
  }
  // Hands back the table the last `extract` with this memo returned,
  // unchanged, once nothing reads it any more: the next extraction given
  // the reparse's report changes it where the edit was and moves the rest,
  // instead of building every record anew. A table of another size than
  // the one returned is not taken; no other table may be handed back.
  void give_back(SymbolTable&& table) {
    if (table.symbols.size() == returned_symbols_ && table.references.size() == returned_references_ &&
        table.scopes.size() == returned_scopes_ && !notes_.empty())
      spare_ = std::move(table);
  }
  // Whether the last extraction changed a handed-back table in place. For
  // tests.
  bool spliced() const { return spliced_; }
  // The top-level statements the last extraction walked; the others were
  // taken from the memo. For tests.
  std::size_t walked() const { return walked_; }
  // The top-level statements whose trees the last extraction walked to key
  // them. For tests.
  std::size_t shapes_walked() const { return shapes_walked_; }

  // Marks a scope id the memo keeps relative to a statement's first scope.
  static constexpr ScopeId kLocal = ScopeId{1} << (sizeof(ScopeId) * 8 - 1);

private:
  friend class SymbolExtractor;
  struct Entry {
    // The bytes before the statement that its walk read (a leading
    // comment), by length and hash: a statement is taken over only when
    // they are unchanged too.
    std::size_t lead = 0;
    std::uint64_t lead_hash = 0;
    // The walk read back to the start of the text (a statement that opens
    // the file, or one with only blanks before it): what it found depends on
    // nothing coming before, so it is taken over only where that still holds.
    bool reads_to_text_start = false;
    // What the statement added, in order: spans from the statement's start;
    // a scope id with `kLocal` set counts from the first scope it opened,
    // any other is a scope open around the statement.
    std::vector<Scope> scopes;
    std::vector<Symbol> symbols;
    std::vector<SymbolReference> references;
    // Each record's name by its number in `name_ids_`, in the same order.
    std::vector<std::uint32_t> symbol_names, reference_names;
  };
  // The number of `name` in `name_ids_`, given it when it is new.
  std::uint32_t name_id(const std::string& name);
  std::unordered_map<std::uint64_t, Entry> by_key_;
  // The shape each statement's tree had last time, by the text up to and
  // including the statement after it (as `DeclaredNamesMemo`).
  StatementKeyMap by_prefix_;
  // Each top-level statement's tree shape last time, in order (0: not
  // known): a statement the reparse reports kept has its old one.
  std::vector<std::uint64_t> shapes_;
  std::size_t walked_ = 0, shapes_walked_ = 0;
  // A number for every name an entry holds: replaying an entry finds each
  // record's list by its name's number, not by hashing the name again for
  // each of the thousands of records an edit leaves alone.
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> name_ids_;
  // How many symbols and uses each numbered name had last time (0: none or
  // unknown): a list is made that large when it is started, not regrown as
  // it fills.
  std::vector<std::uint32_t> symbol_counts_, reference_counts_;
  // The table's sizes last time, reserved up front.
  std::size_t symbol_names_ = 0, reference_names_ = 0, scopes_ = 0;

  // What the last extraction saw before each top-level statement, and after
  // the last one (one more than the statements): what an edit between them
  // needs to walk the statements it changed alone and move the rest.
  struct StatementNote {
    std::uint64_t key = 0;     // its entry in `by_key_`; 0: it has none
    std::size_t start = 0;     // where its text starts
    ScopeId scope_base = 0;    // the id of the first scope it opens
    std::uint32_t package = 0; // the package in force, in `packages_`
    std::uint8_t flags = 0;    // the constant-making imports in force
    // Nothing but the package and the imports is carried into it: no
    // framework records, no scope open but the file's.
    bool plain = false;
    // Its walk read no text after its own, but for the search of the POD
    // for its package's NAME (`pod_reads_`).
    bool reads_own = false;
  };
  std::vector<StatementNote> notes_;
  std::vector<std::string> packages_;
  std::uint32_t package_id(const std::string& package);
  // The names of `name_ids_` by number.
  std::vector<const std::string*> id_names_;
  // The statements whose package took its documentation from the POD, with
  // what they found: an edit anywhere may change it.
  struct PodRead {
    std::size_t statement = 0;
    std::string package;
    std::optional<std::string> found;
  };
  std::vector<PodRead> pod_reads_;
  // The last extraction found no `monkey_patch` and ended with no framework
  // records: its table had nothing added or changed after the walk.
  bool clean_end_ = false;
  // The last extraction's text holds no `=head1`: no package there took
  // documentation from the POD.
  bool head1_free_ = false;
  // The sizes of the table returned last, which `give_back` checks.
  std::size_t returned_symbols_ = 0, returned_references_ = 0, returned_scopes_ = 0;
  std::optional<SymbolTable> spare_;
  bool spliced_ = false;
};

class SymbolExtractor {
public:
  // Receives the walk's only log event (a node kind it does not handle):
  // level warn, the message, and the node kind's name.
  using WarnSink = std::function<void(std::string_view message, std::string_view kind)>;

  // Copies the text; the table starts with the file scope and package "main".
  static SymbolExtractor new_with_source(std::string_view source);
  // The same over `source` itself, not copied: the caller keeps it alive and
  // unchanged while the extractor lives (a large file's text is then not
  // copied once more on every keystroke).
  static SymbolExtractor over(std::string_view source);

  // Walks the tree from `root` and hands the table over.
  SymbolTable extract(const parser::Node& root) &&;
  // The same table; a top-level statement whose text, tree, the bytes its
  // walk read before it and context are those of one `memo` holds from the
  // last call is not walked again: what it added comes from `memo`, moved to
  // where the statement now is. `memo` is then refilled for the next call.
  // The answer never depends on `memo`'s content.
  // `kept`, when given, is what `root` kept of the tree `memo` was last
  // filled from (the reparse's report, composed over the versions between):
  // a kept statement's tree is not walked again to key it. It must be that
  // report, never a guess: a wrong one gives a wrong table.
  SymbolTable extract(const parser::Node& root, SymbolTableMemo& memo,
                      const perl::StatementReuse* kept = nullptr) &&;

  // The distinct names the file declares: the keys of the table `extract`
  // gives, in no particular order. A top-level statement whose text, lexical
  // lead-in and package context are those of one `memo` holds from the last
  // call is not walked again; its names come from `memo`, which is then
  // refilled for the next call. The answer never depends on `memo`'s content.
  std::vector<std::string> declared_names(const parser::Node& root, DeclaredNamesMemo& memo) &&;

  void set_warn_sink(WarnSink sink) { warn_ = std::move(sink); }

  // The comment block that ends right before `offset` (blank lines between
  // it and the offset allowed), its lines without the leading `#`s and the
  // blanks after them, joined by line feeds. Nothing when there is none.
  static std::optional<std::string> extract_leading_comment(std::string_view source, std::size_t offset);

private:
  struct Work;
  explicit SymbolExtractor(std::string_view source) : source_(source) {}
  void add_monkey_patched_subs(const parser::Node& root);

  void run(const parser::Node& root);
  // The table through `memo`, every statement replayed or walked.
  SymbolTable extract_all(const parser::Node& root, SymbolTableMemo& memo, const perl::StatementReuse* kept) &&;
  // `old`, the table `memo` was last filled for, changed in place into the
  // table of `program`: the statements between those `kept` kept are
  // walked, the records of those after them moved. False, with `old` left
  // in any state, when the edit is not one this can follow.
  bool splice(const parser::kinds::Program& program, SymbolTableMemo& memo, const perl::StatementReuse& kept,
              SymbolTable& old);
  // The state before a statement, as `SymbolTableMemo::StatementNote` keeps it.
  SymbolTableMemo::StatementNote note_state(SymbolTableMemo& memo, std::size_t start) const;
  // While `splice` walks: where the records go instead of the table.
  struct SpliceSink {
    std::vector<Symbol> symbols;
    std::vector<SymbolReference> references;
  };
  SpliceSink* splicing_ = nullptr;
  // Set while a string's or pattern's text is read: its references say so.
  bool in_text_ = false;
  struct InText {
    explicit InText(bool& flag) : flag_(flag), outer_(std::exchange(flag, true)) {}
    ~InText() { flag_ = outer_; }
    InText(const InText&) = delete;
    InText& operator=(const InText&) = delete;
    bool& flag_;
    bool outer_;
  };
  // The highest offset read but for the POD search, and whether it ran
  // (with what it found), while one statement is walked.
  mutable std::size_t own_high_ = 0;
  std::optional<std::optional<std::string>> pod_found_;
  // The table's list of each numbered name, found once per extraction.
  struct NamedLists {
    std::vector<std::vector<Symbol>*> symbols;
    std::vector<std::vector<SymbolReference>*> references;
  };
  // Adds what a memo entry holds, its spans from `start`; `memo` sizes the
  // lists it starts.
  void replay(const SymbolTableMemo::Entry& entry, std::size_t start, const SymbolTableMemo& memo, NamedLists& lists);
  // Makes the entry recorded for a statement at [start, end) whose first
  // scope would be `base`, with `around` open around it, relative; false
  // when something it added lies outside it.
  bool settle(SymbolTableMemo::Entry& entry, std::size_t start, std::size_t end, ScopeId base,
              const std::vector<ScopeId>& around) const;
  // `extract_leading_comment` over `source_`.
  std::optional<std::string> leading_comment(std::size_t offset);
  void drain(std::vector<Work>& work);
  // Everything outside the table that decides what a statement declares.
  std::uint64_t context_fingerprint() const;
  // The last fingerprint of a context without framework records (flags
  // 0xFF: none yet).
  mutable std::string fingerprinted_package_;
  mutable std::uint8_t fingerprinted_flags_ = 0xFF;
  mutable std::uint64_t fingerprint_ = 0;
  void visit_node(const parser::Node& node, std::vector<Work>& work);
  // Declares one `$`, `@` or `%` variable node; any other node declares nothing.
  void handle_variable_declaration(std::string_view declarator, const parser::Node& variable,
                                   const std::vector<std::string>& attributes, base::ByteSpan location,
                                   std::optional<std::string> documentation);
  // Records the scalars interpolated in a quoted string's text, which starts
  // at `offset` with its opening quote.
  void extract_vars_from_string(std::string_view text, std::size_t offset);
  // The same over interpolated text without quotes that starts at `offset`
  // (a heredoc's body).
  void extract_vars_from_text(std::string_view text, std::size_t offset);
  // Records the variables a pattern interpolates (`m/$x/`, `s/@y//`, `qr/.../`),
  // read from the source between `from` (before the binding operator or the
  // quote operator) and `to`; `m'...'` interpolates none.
  void extract_vars_from_pattern(std::size_t from, std::size_t to);
  void visit_package(const parser::Node& node, std::vector<Work>& work);
  void visit_method_call(const parser::Node& node, std::vector<Work>& work);
  void visit_catch(const parser::Node& try_node, std::size_t index, std::vector<Work>& work);
  std::optional<std::string> pod_name_documentation(std::string_view package) const;
  base::ByteSpan method_name_location(const parser::Node& call) const;
  void synthesize_event_loop_symbols(const parser::Node& call);
  void upgrade_package_kinds();
  void add(Symbol symbol);
  void reference(std::string name, SymbolKind kind, base::ByteSpan location);
  const FrameworkContext* current_context() const;

  // Hooks for the framework synthesis that later builds fill in: each gets
  // what its construct offers and, for now, adds nothing.
  // The statement-list pass: for now each statement is simply walked.
  bool visit_statement_shape(const std::vector<parser::Node>& statements, std::size_t index, std::vector<Work>& work);
  void update_framework_context(std::string_view module, const std::vector<std::string>& args);
  void mark_catalyst_controller_package(std::string_view package);
  bool current_package_is_catalyst_controller() const;
  // Extra attributes and documentation of a Catalyst action.
  void add_catalyst_action_details(const std::vector<std::string>& sub_attributes, std::vector<std::string>& attributes,
                                   std::optional<std::string>& documentation) const;
  void register_signature_params(const parser::Node& signature);
  // True when a `const` or `Readonly` call was taken as a constant
  // declaration; its other arguments are then queued on `work`.
  bool synthesize_constant_call(const parser::Node& call, std::vector<Work>& work);
  bool add_constant_wrapper_symbol(const parser::Node& variable, std::vector<std::string> attributes,
                                   std::string_view declarator, std::string_view declaration,
                                   std::string_view documentation);
  // The attribute and generated-method symbols of one `has` declaration;
  // `pairs` are its options (null: none).
  void synthesize_moo_has_attrs_with_options(const std::vector<std::string>& names,
                                             const std::vector<std::pair<parser::Node, parser::Node>>* pairs,
                                             base::ByteSpan span);
  // Mojo::Base's `has`: an attribute and its one read-write accessor per name.
  void synthesize_mojo_has(const std::vector<std::string>& names, base::ByteSpan span);
  // A `has` call, its names read through the enclosing literal loops; false
  // when it names nothing.
  bool synthesize_has_call(const parser::kinds::FunctionCall& call, base::ByteSpan span, bool mojo);
  void synthesize_moo_has_pairs(const std::vector<std::pair<parser::Node, parser::Node>>& pairs, base::ByteSpan span,
                                bool strict);
  // Queues the walk of `nodes`, then of the statements from `next` on.
  void schedule_shape(std::initializer_list<const parser::Node*> nodes, const std::vector<parser::Node>& statements,
                      std::size_t next, std::vector<Work>& work);
  void synthesize_use_constant_symbols(const std::vector<std::string>& args, base::ByteSpan span);
  void import_list_variables(std::string_view module, const std::vector<std::string>& args, base::ByteSpan span);
  void synthesize_class_tiny_use_attrs(const std::vector<std::string>& args, base::ByteSpan span);
  void synthesize_plack_builder_symbols(std::string_view name, const std::vector<parser::Node>& args);
  void synthesize_ev_symbols(std::string_view name, base::ByteSpan span);
  void synthesize_ev_framework_symbol(base::ByteSpan span);

  SymbolTable table_;
  // The text walked: `owned_`'s, which a move leaves in place, or the
  // caller's.
  std::unique_ptr<const std::string> owned_;
  std::string_view source_;
  std::vector<std::size_t> line_starts_; // after each line feed; built on first use
  bool line_starts_built_ = false;
  std::unordered_map<std::string, FrameworkContext> framework_contexts_;
  bool const_fast_imported_ = false;
  bool readonly_imported_ = false;
  WarnSink warn_;
  // While `declared_names` walks one statement: the names it adds, and
  // whether the walk consulted the table (then its names depend on other
  // statements and are not remembered).
  std::vector<std::string>* added_names_ = nullptr;
  bool read_table_ = false;
  // While `extract` with a memo walks one statement: what it adds, and the
  // lowest and highest offsets of the text its walk read.
  SymbolTableMemo::Entry* recording_ = nullptr;
  mutable std::size_t read_low_ = 0, read_high_ = 0;
  void note_read(std::size_t low, std::size_t high) const {
    read_low_ = std::min(read_low_, low);
    read_high_ = std::max(read_high_, high);
    own_high_ = std::max(own_high_, high);
  }
  // Before the statement at `start` is walked: its read marks start there,
  // and what it adds goes to `entry` (null: not remembered).
  // A remembered statement's records' names, as the memo's numbers.
  static void number_names(SymbolTableMemo::Entry& entry, SymbolTableMemo& memo);
  void begin_statement_walk(SymbolTableMemo::Entry* entry, std::size_t start) {
    recording_ = entry;
    read_table_ = false;
    read_low_ = read_high_ = own_high_ = start;
    pod_found_.reset();
  }
  // Enclosing `foreach` loops, innermost last, each with the scope around it:
  // what a `has` in a loop declares belongs to the package, not to the loop's
  // block.
  std::vector<classes::LoopNames> loops_;
  std::vector<ScopeId> loop_scopes_;
  // The packages the restore steps on the work stack give back, innermost
  // last (the steps come off the stack in that order).
  std::vector<std::string> saved_packages_;
  std::optional<ScopeId> scope_override_;
};

// The table of one file: `new_with_source(source)` then `extract(root)`.
SymbolTable extract_symbols(std::string_view source, const parser::Node& root);
// The same through `memo` (see `SymbolExtractor::extract`).
SymbolTable extract_symbols(std::string_view source, const parser::Node& root, SymbolTableMemo& memo,
                            const perl::StatementReuse* kept = nullptr);

} // namespace vandrel::semantic
