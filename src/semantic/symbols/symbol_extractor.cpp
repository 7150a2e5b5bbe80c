// The symbol extractor's walk. Each node kind's handling is in `visit_node`;
// work that must follow a node's children (closing a scope, restoring the
// package, the next statement of a list) is queued on an explicit stack so
// that deep trees never exhaust the machine stack.
#include "semantic/symbols/symbol_extractor.hpp"
#include "semantic/support/use_list_subs.hpp"
#include "semantic/support/chars.hpp"

#include "semantic/classes/monkey_patch.hpp"
#include "semantic/classes/names.hpp"
#include "semantic/symbols/extractor_work.hpp"
#include "semantic/symbols/name_helpers.hpp"
#include "parser/syntax/walk.hpp"
#include "perl/incremental/incremental_reparse.hpp"

#include "base/siphash.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <cctype>
#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace vandrel::semantic {
namespace {

using namespace parser::kinds;
using parser::Node;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Whether a condition declares a variable (`if ((my $v = f()))`): the
// statement then holds a scope of its own for it.
bool declares_in(const Node& condition) {
  bool found = false;
  parser::walk(condition, [&](const Node& n) {
    if (found || n.kind.is<Subroutine>()) return parser::Walk::Skip;
    found = n.kind.is<VariableDeclaration>() || n.kind.is<VariableListDeclaration>();
    return parser::Walk::Continue;
  });
  return found;
}

// True when `offset` does not split a UTF-8 sequence of `text`.
bool on_char_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return offset == text.size();
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

using chars::is_word_start;
using chars::is_word;

// Length of `[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*` at `at`, 0 when none.
std::size_t qualified_name_length(std::string_view text, std::size_t at) {
  if (at >= text.size() || !is_word_start(text[at])) return 0;
  std::size_t end = at + 1;
  while (end < text.size() && is_word(text[end])) ++end;
  while (end + 2 < text.size() && text[end] == ':' && text[end + 1] == ':' && is_word_start(text[end + 2])) {
    end += 3;
    while (end < text.size() && is_word(text[end])) ++end;
  }
  return end - at;
}

// The variable name perl reads after a sigil in an interpolating string or
// pattern, which runs on over every `::` (a trailing one too: `"$x::"` is
// `$x::`) and over `'` before a word (`"$x's"` is `$x::s`): its length in
// `text` and its spelling with `::`. A length of 0 when no name starts there.
struct InterpolatedName {
  std::size_t length = 0;
  std::string name;
};
InterpolatedName interpolated_name(std::string_view text, std::size_t at, std::size_t to) {
  InterpolatedName out;
  to = std::min(to, text.size());
  if (at >= to || !is_word_start(text[at])) return out;
  std::size_t end = at;
  while (end < to) {
    if (is_word(text[end])) {
      out.name += text[end++];
    } else if (text[end] == ':' && end + 1 < to && text[end + 1] == ':') {
      out.name += "::";
      end += 2;
    } else if (text[end] == '\'' && end + 1 < to && is_word_start(text[end + 1])) {
      out.name += "::";
      ++end;
    } else {
      break;
    }
  }
  out.length = end - at;
  return out;
}

// Whether `text` holds `monkey_patch`. A searcher rather than `find`, which
// stops at every `m` of the file: the test runs on every keystroke.
// Where `needle` first occurs in `text` from `from` on, or npos. Every
// extraction looks for two words over the whole text, so a keystroke pays
// for both: `memchr` hops between the occurrences of the needle's byte at
// `pivot`, one that Perl source seldom holds, and each hop is checked in
// full (three times fewer instructions than a Horspool search on code).
std::size_t find_by_pivot(std::string_view text, std::string_view needle, std::size_t pivot, std::size_t from = 0) {
  if (needle.empty() || pivot >= needle.size() || from > text.size() || text.size() - from < needle.size())
    return std::string_view::npos;
  const char* const begin = text.data();
  const char* const last = begin + (text.size() - needle.size()); // the last place a match can start
  for (const char* at = begin + from; at <= last;) {
    const auto* hit = static_cast<const char*>(
        std::memchr(at + pivot, needle[pivot], static_cast<std::size_t>(last - at) + 1));
    if (!hit) break;
    const char* start = hit - pivot;
    if (std::memcmp(start, needle.data(), needle.size()) == 0) return static_cast<std::size_t>(start - begin);
    at = start + 1;
  }
  return std::string_view::npos;
}

// `k`: rarer in code than any other of the word's bytes.
constexpr std::string_view kMonkeyPatch = "monkey_patch";
constexpr std::size_t kMonkeyPatchPivot = 3;
// `h`: far rarer in code than `=`.
constexpr std::string_view kPodHead1 = "=head1";
constexpr std::size_t kPodHead1Pivot = 1;

bool names_monkey_patch(std::string_view text) {
  return find_by_pivot(text, kMonkeyPatch, kMonkeyPatchPivot) != std::string_view::npos;
}

bool text_holds_head1(std::string_view text) {
  return find_by_pivot(text, kPodHead1, kPodHead1Pivot) != std::string_view::npos;
}

// The bytes [from, to) of a text and as much on either side as a word
// crossing their edge reaches.
struct TextWindow {
  std::string_view text;
  std::size_t from = 0, to = 0;

  bool holds(std::string_view word, std::size_t pivot) const {
    const std::size_t reach = word.size() - 1;
    const std::size_t start = from - std::min(from, reach);
    const std::size_t end = std::min(text.size(), std::max(to, from) + reach);
    return start < end && find_by_pivot(text.substr(start, end - start), word, pivot) != std::string_view::npos;
  }
};

bool is_controller_name(std::string_view name) {
  return name.find("::Controller::") != std::string_view::npos || name.ends_with("::Controller");
}

std::string qualify(std::string_view package, std::string_view name) {
  std::string out;
  out.reserve(package.size() + 2 + name.size());
  out.append(package).append("::").append(name);
  return out;
}

struct EventLoopLibrary {
  std::string_view name;
  std::vector<std::string_view> instance_methods;
  std::vector<std::string_view> class_methods;
};

EventLoopLibrary library_of(EventLoop loop) {
  static const std::vector<std::string_view> future_instance{"then", "catch", "finally", "get", "is_done", "is_ready"};
  static const std::vector<std::string_view> future_class{"new", "done", "fail", "wait_all", "needs_all", "needs_any"};
  static const std::vector<std::string_view> promise_instance{"then", "catch", "finally", "resolve", "reject"};
  static const std::vector<std::string_view> promise_class{"new", "all", "race", "any"};
  switch (loop) {
  case EventLoop::AnyEvent: return {"AnyEvent", {}, {}};
  case EventLoop::EV: return {"EV", {}, {}};
  case EventLoop::Future: return {"Future", future_instance, future_class};
  case EventLoop::FutureXS: return {"Future::XS", future_instance, future_class};
  case EventLoop::Promise: return {"Promise", promise_instance, promise_class};
  case EventLoop::PromiseXS: return {"Promise::XS", promise_instance, promise_class};
  case EventLoop::POE: return {"POE", {}, {}};
  case EventLoop::IOAsync: return {"IO::Async", {}, {}};
  case EventLoop::MojoRedis: return {"Mojo::Redis", {}, {}};
  case EventLoop::MojoPg: return {"Mojo::Pg", {}, {}};
  }
  return {};
}

bool receiver_names_library(EventLoop loop, std::string_view library, std::string_view receiver) {
  switch (loop) {
  case EventLoop::AnyEvent:
    return receiver == "AnyEvent" || receiver == "AnyEvent::IO" || receiver == "AnyEvent::Timer" ||
           receiver == "AnyEvent::CondVar";
  case EventLoop::POE:
  case EventLoop::IOAsync:
    return receiver.size() > library.size() + 2 && receiver.starts_with(library) &&
           receiver.substr(library.size(), 2) == "::";
  default: return receiver == library;
  }
}

} // namespace


namespace {

// Queues `steps` so that they run in the order given.
template <class Work>
void schedule(std::vector<Work>& work, std::initializer_list<Work> steps) {
  for (auto it = std::rbegin(steps); it != std::rend(steps); ++it) work.push_back(*it);
}

// Queues the walk of each node of `nodes` in order.
template <class Work>
void schedule_each(std::vector<Work>& work, const std::vector<Node>& nodes) {
  if (!nodes.empty()) work.push_back(Work::each(nodes, 0));
}

} // namespace

SymbolExtractor SymbolExtractor::new_with_source(std::string_view source) {
  auto owned = std::make_unique<const std::string>(source);
  SymbolExtractor extractor(*owned);
  extractor.owned_ = std::move(owned);
  return extractor;
}

SymbolExtractor SymbolExtractor::over(std::string_view source) { return SymbolExtractor(source); }

SymbolTable SymbolExtractor::extract(const Node& root) && {
  run(root);
  add_monkey_patched_subs(root);
  upgrade_package_kinds();
  return std::move(table_);
}

// Only a file that names `monkey_patch` is walked for it: the walk follows
// arrays and loops across the whole file, which no statement memo covers.
// Subs installed through computed globs are read from installed modules
// (read once each); walking every edited file with such a glob for them
// cost a quarter of the library's symbol extraction.
void SymbolExtractor::add_monkey_patched_subs(const Node& root) {
  if (!names_monkey_patch(source_)) return;
  for (auto& sub : classes::monkey_patched_subs(root, source_)) {
    const std::string qualified = qualify(sub.package, sub.name);
    add(Symbol{.name = std::move(sub.name), .qualified_name = qualified, .kind = SymbolKind::Subroutine,
               .location = sub.span, .declaration = "monkey_patch",
               .documentation = (sub.glob ? "Installed through a glob as `" : "Installed by `monkey_patch` as `") +
                                qualified + "`"});
  }
}

SymbolTable extract_symbols(std::string_view source, const Node& root) {
  return SymbolExtractor::over(source).extract(root);
}

void SymbolExtractor::run(const Node& root) {
  std::vector<Work> work;
  work.push_back(Work::visit(root));
  drain(work);
}

void SymbolExtractor::drain(std::vector<Work>& work) {
  static_assert(std::is_trivially_copyable_v<Work>);
  while (!work.empty()) {
    Work step = std::move(work.back());
    work.pop_back();
    switch (step.op) {
    case Work::Op::Visit: visit_node(*step.node, work); break;
    case Work::Op::List:
      if (step.index >= step.list->size()) break;
      if (!visit_statement_shape(*step.list, step.index, work))
        schedule(work, {Work::visit((*step.list)[step.index]), Work::statements(*step.list, step.index + 1)});
      break;
    case Work::Op::Each:
      if (step.index + 1 < step.list->size()) work.push_back(Work::each(*step.list, step.index + 1));
      work.push_back(Work::visit((*step.list)[step.index]));
      break;
    case Work::Op::OpenScope: table_.push_scope(step.scope_kind, step.span.start, step.span.end); break;
    case Work::Op::CloseScope: table_.pop_scope(); break;
    case Work::Op::RestorePackage:
      table_.current_package = std::move(saved_packages_.back());
      saved_packages_.pop_back();
      break;
    case Work::Op::Catch: visit_catch(*step.node, step.index, work); break;
    case Work::Op::PopLoop:
      loops_.pop_back();
      loop_scopes_.pop_back();
      break;
    }
  }
}

std::uint64_t SymbolExtractor::context_fingerprint() const {
  const auto flags = static_cast<std::uint8_t>(const_fast_imported_ | (readonly_imported_ << 1));
  // Without framework records the context is the package and the flags,
  // mostly the same from one statement to the next.
  const bool plain = framework_contexts_.empty();
  if (plain && flags == fingerprinted_flags_ && table_.current_package == fingerprinted_package_) return fingerprint_;
  base::SipHasher hasher(0, 0, 1, 3);
  hasher.write(table_.current_package);
  hasher.write_u8(0xFF);
  hasher.write_u8(flags);
  // The per-package records in an order of their own: the map's is not fixed.
  std::vector<std::pair<std::string_view, const FrameworkContext*>> contexts;
  for (const auto& [package, context] : framework_contexts_) contexts.emplace_back(package, &context);
  std::sort(contexts.begin(), contexts.end());
  const auto optional_byte = [](const auto& value) {
    return static_cast<std::uint8_t>(value ? static_cast<unsigned>(*value) + 1 : 0);
  };
  for (const auto& [package, c] : contexts) {
    hasher.write(package);
    hasher.write_u8(0xFF);
    hasher.write_u8(static_cast<std::uint8_t>(c->object_keywords | (c->class_accessor << 1) |
                                              (c->catalyst_controller << 2)));
    hasher.write_u8(optional_byte(c->web_framework));
    hasher.write_u8(optional_byte(c->object_system));
    hasher.write_u8(optional_byte(c->event_loop));
  }
  const std::uint64_t fingerprint = hasher.finish();
  if (plain) {
    fingerprinted_package_ = table_.current_package;
    fingerprinted_flags_ = flags;
    fingerprint_ = fingerprint;
  }
  return fingerprint;
}

namespace {

// A 64-bit value of a few 64-bit words, in order: the memo keys made for
// every statement on every keystroke. Murmur3's finaliser at each step
// spreads every bit of a word over the whole value; the keys are compared
// for equality only, never exposed to an adversary choosing them.
class WordMix {
public:
  WordMix& add(std::uint64_t word) {
    value_ = fold((value_ ^ fold(word + 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full + ++count_);
    return *this;
  }
  std::uint64_t finish() const { return fold(value_ ^ count_); }

private:
  static std::uint64_t fold(std::uint64_t v) {
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    v *= 0xC4CEB9FE1A85EC53ull;
    return v ^ (v >> 33);
  }
  std::uint64_t value_ = 0x243F6A8885A308D3ull;
  std::uint64_t count_ = 0;
};

// The shape of a subtree: each node's kind and number of children, in a
// fixed depth-first order, folded into one value. Equal texts can parse to different trees
// (the lexer carries state from one statement to the next), so a statement's
// text alone does not say what it declares. A cheap multiplicative fold: it
// only has to tell apart the trees of one text, not resist an adversary.
std::uint64_t shape_of(const Node& root, std::vector<const Node*>& stack) {
  std::uint64_t shape = 0x9E3779B97F4A7C15ull;
  stack.assign(1, &root);
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    const std::size_t first = stack.size();
    node->for_each_child([&](const Node& child) { stack.push_back(&child); });
    const std::uint64_t record = (static_cast<std::uint64_t>(node->kind.index()) << 32) | (stack.size() - first);
    shape = (shape ^ record) * 0xFF51AFD7ED558CCDull;
    shape ^= shape >> 29;
  }
  // 0 stands for "not known" in the memo's list of shapes.
  return shape == 0 ? 1 : shape;
}

// The hash of the text a statement's walk read before it (its lead): a
// leading comment is read back to its line's start, so on a long line of
// statements each lead reaches back to the line's start and hashing each
// one afresh is quadratic in the line. A short lead is hashed directly; a
// long one from prefix hashes modulo the prime 2^61 - 1, built once per run.
class LeadHasher {
public:
  explicit LeadHasher(std::string_view text) : text_(text) {}

  std::uint64_t operator()(std::size_t start, std::size_t lead) {
    if (lead <= kDirect) return std::hash<std::string_view>{}(text_.substr(start - lead, lead));
    if (prefix_.empty()) {
      prefix_.resize(text_.size() + 1);
      for (std::size_t i = 0; i < text_.size(); ++i)
        prefix_[i + 1] = reduce(mul(prefix_[i], kBase) + static_cast<unsigned char>(text_[i]) + 1);
    }
    const std::uint64_t value = reduce(prefix_[start] + kPrime - mul(prefix_[start - lead], power(lead)));
    return value ^ (lead * 0x9E3779B97F4A7C15ull);
  }

private:
  static constexpr std::size_t kDirect = 256;
  static constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;
  static constexpr std::uint64_t kBase = 0x0A3C59E1F2B7D46Bull % kPrime;
  __extension__ using Wide = unsigned __int128;

  static std::uint64_t reduce(std::uint64_t v) { return v >= kPrime ? v - kPrime : v; }
  static std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
    const Wide p = static_cast<Wide>(a) * b;
    return reduce((static_cast<std::uint64_t>(p) & kPrime) + static_cast<std::uint64_t>(p >> 61));
  }
  static std::uint64_t power(std::size_t n) {
    std::uint64_t out = 1, b = kBase;
    for (; n != 0; n >>= 1, b = mul(b, b))
      if (n & 1) out = mul(out, b);
    return out;
  }

  std::string_view text_;
  std::vector<std::uint64_t> prefix_;
};

// A 64-bit hash of a statement's text, for the memo keys: every keystroke
// hashes the whole text statement by statement, and the library's byte
// hash took 2 instructions a byte. Sixteen bytes per 64x64->128-bit
// multiply, folded as wyhash folds them; equality only, never exposed.
class TextHash64 {
public:
  static std::uint64_t of(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::uint64_t seed = kSeed ^ mix(kSeed ^ kP0, n);
    std::uint64_t a = 0, b = 0;
    if (n <= 16) {
      if (n >= 4) {
        a = (read32(p) << 32) | read32(p + ((n >> 3) << 2));
        b = (read32(p + n - 4) << 32) | read32(p + n - 4 - ((n >> 3) << 2));
      } else if (n > 0) {
        a = (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[n >> 1]} << 8) | p[n - 1];
      }
    } else {
      const unsigned char* const end = p + n;
      while (end - p > 16) {
        seed = mix(read64(p) ^ kP1, read64(p + 8) ^ seed);
        p += 16;
      }
      a = read64(end - 16);
      b = read64(end - 8);
    }
    return mix(kP1 ^ n, mix(a ^ kP1, b ^ seed));
  }

private:
  static constexpr std::uint64_t kSeed = 0x2D358DCCAA6C78A5ull, kP0 = 0xA0761D6478BD642Full,
                                 kP1 = 0xE7037ED1A0B428DBull;
  __extension__ using Wide = unsigned __int128;
  static std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }
  static std::uint64_t read64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static std::uint64_t read32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
};

// The keys of a program's top-level statements for the memos: each
// statement's text (it runs up to the next statement, the last one's to the
// end, so that heredoc bodies and POD after it are part of it) through a
// fast byte hash, and the chain of those hashes from the text before the
// first: equal chains mean the whole text up to there is unchanged since
// the last run.
class StatementKeys {
public:
  using ByPrefix = StatementKeyMap;

  StatementKeys(std::string_view text, const std::vector<Node>& statements)
      : statements_(statements), starts_(statements.size()), ends_(statements.size()), hashes_(statements.size()),
        chain_(statements.size()) {
    const std::uint64_t head =
        TextHash64::of(text.substr(0, statements.empty() ? 0 : std::min(statements[0].location.start, text.size())));
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const std::size_t start = std::min(statements[i].location.start, text.size());
      std::size_t end = i + 1 < statements.size() ? statements[i + 1].location.start : text.size();
      end = std::clamp(end, start, text.size());
      starts_[i] = start;
      ends_[i] = end;
      hashes_[i] = text_word(text, start, end);
      const std::uint64_t before = i == 0 ? head ^ 0x2545F4914F6CDD1Dull : chain_[i - 1];
      chain_[i] = ((before ^ hashes_[i]) * 0xC2B2AE3D27D4EB4Full) ^ (before >> 31);
    }
  }

  std::size_t start(std::size_t i) const { return starts_[i]; }
  std::size_t end(std::size_t i) const { return ends_[i]; }

  // The word of a statement's text from `start` to `end` in its key.
  static std::uint64_t text_word(std::string_view text, std::size_t start, std::size_t end) {
    const std::uint64_t h = TextHash64::of(text.substr(start, end - start));
    const std::uint64_t length = end - start;
    return (h ^ (length * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  }
  // A statement's key from its text's word, its tree's shape and the context.
  static std::uint64_t key_of(std::uint64_t word, std::uint64_t shape, std::uint64_t context) {
    return WordMix().add(word).add(shape).add(context).finish();
  }

  // Statement `i`'s key in `context`: its text, the shape of its tree and
  // the context. `shape` is the tree's shape when known (a statement the
  // reparse kept has last time's), else 0; it is set to the shape. A
  // statement whose text, the text before it and the next statement's are
  // all unchanged parses to the same tree as last time, so its shape is
  // last time's (from `known`). Only without either is its tree walked.
  // Recorded in `next` for the next run.
  std::uint64_t key(std::size_t i, std::uint64_t context, const ByPrefix& known, ByPrefix& next,
                    std::uint64_t& shape) {
    // The last statement shares its chain with the one before it.
    const std::uint64_t prefix_key =
        WordMix().add(chain_[i + 1 < statements_.size() ? i + 1 : i]).add(i).add(context).finish();
    if (shape == 0) {
      if (const std::uint64_t* found = known.find(prefix_key)) {
        shape = *found;
      } else {
        shape = shape_of(statements_[i], shape_stack_);
        ++walked_;
      }
    }
    next.emplace(prefix_key, shape);
    return key_of(hashes_[i], shape, context);
  }
  // The statements whose trees `key` walked.
  std::size_t walked() const { return walked_; }

private:
  const std::vector<Node>& statements_;
  std::vector<std::size_t> starts_, ends_;
  std::vector<std::uint64_t> hashes_, chain_;
  std::vector<const Node*> shape_stack_;
  std::size_t walked_ = 0;
};

} // namespace

void SymbolExtractor::number_names(SymbolTableMemo::Entry& entry, SymbolTableMemo& memo) {
  entry.symbol_names.reserve(entry.symbols.size());
  for (const Symbol& symbol : entry.symbols) entry.symbol_names.push_back(memo.name_id(symbol.name));
  entry.reference_names.reserve(entry.references.size());
  for (const SymbolReference& reference : entry.references) entry.reference_names.push_back(memo.name_id(reference.name));
}

std::vector<std::string> SymbolExtractor::declared_names(const Node& root, DeclaredNamesMemo& memo) && {
  const auto* program = root.kind.get_if<Program>();
  if (!program) {
    memo.clear();
    run(root);
    add_monkey_patched_subs(root);
    std::vector<std::string> names;
    for (const auto& [name, symbols] : table_.symbols) names.push_back(name);
    return names;
  }

  const std::string_view text = source_;
  const auto& statements = program->statements;
  // The names are gathered as views into the lists that hold them (the memo
  // entries carried over, and `walked` for statements not memoised): list
  // buffers never move once filled, so the views stay valid to the end.
  std::unordered_set<std::string_view> seen;
  seen.reserve(statements.size() * 2);
  std::vector<std::string> names;
  const auto take = [&](const std::vector<std::string>& added) {
    for (const std::string& name : added)
      if (seen.insert(name).second) names.push_back(name);
  };
  std::unordered_map<std::uint64_t, std::vector<std::string>> next;
  next.reserve(statements.size());
  std::vector<std::vector<std::string>> walked;
  std::vector<std::string> added;
  StatementKeys keys(text, statements);
  StatementKeys::ByPrefix next_by_prefix;
  next_by_prefix.reserve(statements.size());
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const std::uint64_t context = context_fingerprint();
    std::uint64_t shape = 0;
    const std::uint64_t key = keys.key(i, context, memo.by_prefix_, next_by_prefix, shape);

    if (auto it = next.find(key); it != next.end()) {
      take(it->second);
      continue;
    }
    if (auto it = memo.by_key_.find(key); it != memo.by_key_.end()) {
      // The entry moves to the next memo as it is: no copy, no allocation.
      take(next.insert(memo.by_key_.extract(it)).position->second);
      continue;
    }

    added.clear();
    added_names_ = &added;
    read_table_ = false;
    std::vector<Work> work;
    const bool shaped = visit_statement_shape(statements, i, work);
    if (!shaped) work.push_back(Work::visit(statements[i]));
    drain(work);
    added_names_ = nullptr;
    // A statement that changes the context is walked every time, so that the
    // statements after it start from the real state; one that read the table
    // declares what depends on other statements.
    if (!shaped && !read_table_ && context_fingerprint() == context) {
      take(next.emplace(key, std::move(added)).first->second);
      added = {};
    } else {
      take(walked.emplace_back(std::move(added)));
      added = {};
    }
    // A statement-list shape walks the rest of the list itself.
    if (shaped) break;
  }
  memo.by_key_ = std::move(next);
  memo.by_prefix_ = std::move(next_by_prefix);
  if (names_monkey_patch(source_)) {
    std::unordered_set<std::string> patched;
    for (auto& sub : classes::monkey_patched_subs(root, source_))
      if (!seen.contains(sub.name) && patched.insert(sub.name).second) names.push_back(std::move(sub.name));
  }
  return names;
}

SymbolTable extract_symbols(std::string_view source, const Node& root, SymbolTableMemo& memo,
                            const perl::StatementReuse* kept) {
  return SymbolExtractor::over(source).extract(root, memo, kept);
}

SymbolTable SymbolExtractor::extract(const Node& root, SymbolTableMemo& memo, const perl::StatementReuse* kept) && {
  memo.walked_ = 0;
  memo.shapes_walked_ = 0;
  memo.spliced_ = false;
  std::optional<SymbolTable> spare = std::exchange(memo.spare_, std::nullopt);
  const auto* program = root.kind.get_if<Program>();
  if (!program) {
    memo.clear();
    return std::move(*this).extract(root);
  }
  if (spare && kept) {
    // Tried on an extractor of its own: one that gives up leaves its state
    // and the table half changed, and the full extraction starts afresh.
    SymbolExtractor trial(source_);
    trial.warn_ = warn_;
    if (trial.splice(*program, memo, *kept, *spare)) {
      memo.spliced_ = true;
      memo.returned_symbols_ = trial.table_.symbols.size();
      memo.returned_references_ = trial.table_.references.size();
      memo.returned_scopes_ = trial.table_.scopes.size();
      return std::move(trial.table_);
    }
    spare.reset();
    memo.walked_ = memo.shapes_walked_ = 0;
  }
  SymbolTable table = std::move(*this).extract_all(root, memo, kept);
  memo.returned_symbols_ = table.symbols.size();
  memo.returned_references_ = table.references.size();
  memo.returned_scopes_ = table.scopes.size();
  return table;
}

SymbolTableMemo::StatementNote SymbolExtractor::note_state(SymbolTableMemo& memo, std::size_t start) const {
  return {.key = 0,
          .start = start,
          .scope_base = table_.next_scope_id,
          .package = memo.package_id(table_.current_package),
          .flags = static_cast<std::uint8_t>(const_fast_imported_ | (readonly_imported_ << 1)),
          .plain = framework_contexts_.empty() && table_.scope_stack.size() == 1 && table_.scope_stack[0] == 0 &&
                   loops_.empty() && saved_packages_.empty() && !scope_override_,
          .reads_own = false};
}

std::uint32_t SymbolTableMemo::package_id(const std::string& package) {
  // A file has a few packages: a look along the list finds them.
  for (std::size_t i = packages_.size(); i-- > 0;)
    if (packages_[i] == package) return static_cast<std::uint32_t>(i);
  packages_.push_back(package);
  return static_cast<std::uint32_t>(packages_.size() - 1);
}

SymbolTable SymbolExtractor::extract_all(const Node& root, SymbolTableMemo& memo, const perl::StatementReuse* kept) && {
  const auto* program = root.kind.get_if<Program>();
  const std::string_view text = source_;
  const auto& statements = program->statements;
  std::unordered_map<std::uint64_t, SymbolTableMemo::Entry> next;
  next.reserve(statements.size());
  StatementKeys keys(text, statements);
  StatementKeys::ByPrefix next_by_prefix;
  next_by_prefix.reserve(statements.size());
  LeadHasher lead_hash(text);
  std::vector<Work> work;
  table_.symbols.reserve(memo.symbol_names_);
  table_.references.reserve(memo.reference_names_);
  table_.scopes.reserve(memo.scopes_);
  NamedLists lists{.symbols = std::vector<std::vector<Symbol>*>(memo.name_ids_.size()),
                   .references = std::vector<std::vector<SymbolReference>*>(memo.name_ids_.size())};
  // The shapes of the statements the reparse kept are last time's; the
  // others are found below.
  std::vector<std::uint64_t> shapes(statements.size(), 0);
  const std::size_t old_count = memo.shapes_.size();
  if (kept && kept->old_statements == old_count && kept->statements == statements.size() &&
      kept->head + kept->tail <= std::min(old_count, statements.size())) {
    std::copy_n(memo.shapes_.begin(), kept->head, shapes.begin());
    std::copy_n(memo.shapes_.end() - static_cast<std::ptrdiff_t>(kept->tail), kept->tail,
                shapes.end() - static_cast<std::ptrdiff_t>(kept->tail));
  }
  memo.packages_.clear();
  memo.pod_reads_.clear();
  std::vector<SymbolTableMemo::StatementNote> notes;
  notes.reserve(statements.size() + 1);
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const std::size_t start = keys.start(i), end = keys.end(i);
    notes.push_back(note_state(memo, start));
    const std::uint64_t context = context_fingerprint();
    WordMix mix;
    mix.add(keys.key(i, context, memo.by_prefix_, next_by_prefix, shapes[i]));
    for (const ScopeId id : table_.scope_stack) mix.add(id);
    const std::uint64_t key = mix.finish();
    // A bare word (`has`, a method modifier) is read together with the
    // statement after it.
    const auto* expression = statements[i].kind.get_if<ExpressionStatement>();
    const bool alone = !(expression && expression->expression && expression->expression->kind.is<Identifier>());
    if (alone) {
      const SymbolTableMemo::Entry* entry = nullptr;
      if (const auto it = next.find(key); it != next.end()) entry = &it->second;
      else if (const auto old = memo.by_key_.find(key); old != memo.by_key_.end())
        entry = &next.insert(memo.by_key_.extract(old)).position->second;
      if (entry && entry->lead <= start && (!entry->reads_to_text_start || entry->lead == start) &&
          lead_hash(start, entry->lead) == entry->lead_hash) {
        replay(*entry, start, memo, lists);
        notes.back().key = key;
        notes.back().reads_own = true;
        continue;
      }
    }

    SymbolTableMemo::Entry entry;
    const ScopeId base = table_.next_scope_id;
    const std::vector<ScopeId> around = table_.scope_stack;
    begin_statement_walk(alone ? &entry : nullptr, start);
    ++memo.walked_;
    work.clear();
    std::size_t resume = i + 1;
    const bool shaped = visit_statement_shape(statements, i, work);
    if (shaped) {
      // The shape queued the walk of the statements after those it took: they
      // are this loop's again.
      const auto rest = std::find_if(work.begin(), work.end(),
                                     [&](const Work& w) { return w.op == Work::Op::List && w.list == &statements; });
      if (rest != work.end()) {
        resume = rest->index;
        work.erase(rest);
      } else {
        resume = statements.size();
      }
    } else {
      work.push_back(Work::visit(statements[i]));
    }
    drain(work);
    recording_ = nullptr;
    if (shaped) {
      // The statements the shape took are noted as read beyond their own.
      for (std::size_t k = i + 1; k < std::min(resume, statements.size()); ++k) {
        notes.push_back(note_state(memo, keys.start(k)));
        notes.back().plain = false;
      }
      i = std::max(resume, i + 1) - 1;
      continue;
    }
    notes.back().reads_own = own_high_ <= end;
    if (pod_found_) memo.pod_reads_.push_back({i, table_.current_package, *pod_found_});
    // A statement that changes the context is walked every time, so that the
    // statements after it start from the real state; one that read the table
    // adds what depends on other statements.
    if (alone && !read_table_ && context_fingerprint() == context && table_.scope_stack == around &&
        read_high_ <= end && settle(entry, start, end, base, around)) {
      entry.lead = start - std::min(read_low_, start);
      entry.reads_to_text_start = read_low_ == 0;
      entry.lead_hash = lead_hash(start, entry.lead);
      number_names(entry, memo);
      next.insert_or_assign(key, std::move(entry));
      notes.back().key = key;
    }
  }
  notes.push_back(note_state(memo, text.size()));
  memo.notes_ = std::move(notes);
  memo.clean_end_ = framework_contexts_.empty() && !names_monkey_patch(source_);
  // Known only where it saves the next splice a search.
  memo.head1_free_ = !memo.pod_reads_.empty() && !text_holds_head1(source_);
  memo.by_key_ = std::move(next);
  memo.by_prefix_ = std::move(next_by_prefix);
  memo.shapes_ = std::move(shapes);
  memo.shapes_walked_ = keys.walked();
  add_monkey_patched_subs(root);
  upgrade_package_kinds();
  memo.symbol_names_ = table_.symbols.size();
  memo.reference_names_ = table_.references.size();
  memo.scopes_ = table_.scopes.size();
  // Names typed and taken back leave numbers no entry holds; past a bound
  // the memo starts afresh rather than keep them all.
  if (memo.name_ids_.size() > 4 * (table_.symbols.size() + table_.references.size()) + 4096) {
    memo.clear();
    return std::move(table_);
  }
  // The lists replayed this time say how large they grow; a name whose
  // list was started by a walked statement is not counted (it will be when
  // replayed).
  const auto counts = [&](auto& out, const auto& found) {
    out.assign(memo.name_ids_.size(), 0);
    for (std::size_t id = 0; id < found.size(); ++id)
      if (found[id]) out[id] = static_cast<std::uint32_t>(found[id]->size());
  };
  counts(memo.symbol_counts_, lists.symbols);
  counts(memo.reference_counts_, lists.references);
  return std::move(table_);
}

bool SymbolExtractor::splice(const Program& program, SymbolTableMemo& memo, const perl::StatementReuse& kept,
                             SymbolTable& old) {
  using Note = SymbolTableMemo::StatementNote;
  const std::string_view text = source_;
  const auto& statements = program.statements;
  const std::size_t n = statements.size();
  const std::vector<Note>& notes = memo.notes_;
  if (!memo.clean_end_ || notes.empty()) return false;
  const std::size_t n_old = notes.size() - 1;
  if (kept.old_statements != n_old || kept.statements != n || memo.shapes_.size() != n_old ||
      kept.head + kept.tail > std::min(n_old, n))
    return false;
  const auto start_of = [&](std::size_t i) { return i < n ? std::min(statements[i].location.start, text.size()) : text.size(); };
  const auto end_of = [&](std::size_t i) { return std::clamp(start_of(i + 1), start_of(i), text.size()); };
  // A statement's text runs to the next one: the last kept before the edit
  // may hold it in the text after its tree.
  const std::size_t head = kept.head > 0 ? kept.head - 1 : 0;
  // The kept statements lie wholly before and after the bytes the edits
  // changed, so those bytes lie between: a word the last text lacked is in
  // this one only if it crosses that stretch.
  const TextWindow changed{text, kept.head > 0 ? start_of(head) : 0, start_of(n - kept.tail)};
  // Subs installed by `monkey_patch` are found over the whole file (a clean
  // end says the last text named none).
  if (changed.holds(kMonkeyPatch, kMonkeyPatchPivot)) return false;
  if (start_of(head) != notes[head].start) return false;
  for (std::size_t i = 0; i < head; ++i)
    if (!notes[i].reads_own) return false;
  // Without a `=head1` anywhere no package has POD documentation, as none
  // had last time.
  bool head1_free = memo.head1_free_ && !changed.holds(kPodHead1, kPodHead1Pivot);
  if (!head1_free && std::any_of(memo.pod_reads_.begin(), memo.pod_reads_.end(),
                                 [&](const SymbolTableMemo::PodRead& pod) { return pod.statement < head; })) {
    head1_free = !text_holds_head1(text);
    for (const auto& pod : memo.pod_reads_)
      if (pod.statement < head && pod_name_documentation(pod.package) != pod.found) return false;
  }
  const auto entry_of = [&](const Note& note) -> const SymbolTableMemo::Entry* {
    if (note.key == 0) return nullptr;
    const auto it = memo.by_key_.find(note.key);
    return it == memo.by_key_.end() ? nullptr : &it->second;
  };
  // A kept statement after the edit whose walk read back into the edited
  // text (its leading comment) is walked again unless that text is the same.
  LeadHasher lead_hash(text);
  std::size_t tail = kept.tail;
  for (; tail > 0; --tail) {
    const Note& note = notes[n_old - tail];
    const SymbolTableMemo::Entry* entry = entry_of(note);
    if (!entry) return false;
    const std::size_t start = start_of(n - tail);
    if (entry->lead == 0) break;
    if (entry->lead <= start && (!entry->reads_to_text_start || entry->lead == start) &&
        lead_hash(start, entry->lead) == entry->lead_hash)
      break;
  }
  const std::size_t first_tail = n - tail, first_old_tail = n_old - tail;
  if (head > first_tail || head > first_old_tail) return false;
  const std::size_t tail_start = start_of(first_tail);
  const Note& before = notes[head];
  const Note& after = notes[first_old_tail];
  if (!before.plain || !after.plain) return false;
  const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(tail_start) - static_cast<std::ptrdiff_t>(after.start);
  // What the statements from the edit on held, by name number: the edited
  // ones' records go, the kept ones' move.
  std::vector<std::uint32_t> gone_symbols(memo.name_ids_.size()), gone_references(memo.name_ids_.size());
  std::vector<std::uint32_t> kept_symbols(memo.name_ids_.size()), kept_references(memo.name_ids_.size());
  const auto count = [](const SymbolTableMemo::Entry& entry, std::vector<std::uint32_t>& symbols,
                        std::vector<std::uint32_t>& references) {
    for (const std::uint32_t id : entry.symbol_names) ++symbols[id];
    for (const std::uint32_t id : entry.reference_names) ++references[id];
  };
  for (std::size_t i = head; i < first_old_tail; ++i) {
    const SymbolTableMemo::Entry* entry = entry_of(notes[i]);
    if (!entry) return false;
    count(*entry, gone_symbols, gone_references);
  }
  for (std::size_t i = first_old_tail; i < n_old; ++i) {
    const SymbolTableMemo::Entry* entry = entry_of(notes[i]);
    // Only the first kept statement's lead was compared; the others' must
    // lie in kept text.
    if (!entry || (i > first_old_tail && notes[i].start - std::min(entry->lead, notes[i].start) < after.start))
      return false;
    count(*entry, kept_symbols, kept_references);
  }

  // The edited statements are walked from the state before them, their
  // records gathered aside and their scopes numbered after every old one.
  table_ = std::move(old);
  const std::string end_package = table_.current_package;
  table_.current_package = memo.packages_[before.package];
  const_fast_imported_ = (before.flags & 1) != 0;
  readonly_imported_ = (before.flags & 2) != 0;
  table_.scope_stack.assign(1, 0);
  const ScopeId walk_base = table_.scopes.size();
  table_.next_scope_id = walk_base;
  SpliceSink sink;
  splicing_ = &sink;
  std::vector<Note> middle_notes;
  std::vector<std::uint64_t> middle_shapes;
  std::vector<std::pair<std::uint64_t, SymbolTableMemo::Entry>> entries;
  std::vector<SymbolTableMemo::PodRead> pods;
  std::vector<Work> work;
  std::vector<const Node*> shape_stack;
  const auto renumber = [&](ScopeId id) { return id >= walk_base ? id - walk_base + before.scope_base : id; };
  for (std::size_t i = head; i < first_tail; ++i) {
    const std::size_t start = start_of(i), end = end_of(i);
    middle_notes.push_back(note_state(memo, start));
    middle_notes.back().scope_base = renumber(table_.next_scope_id);
    if (!middle_notes.back().plain) return false;
    const std::uint64_t context = context_fingerprint();
    const std::uint64_t shape = shape_of(statements[i], shape_stack);
    middle_shapes.push_back(shape);
    const std::uint64_t key = WordMix().add(StatementKeys::key_of(StatementKeys::text_word(text, start, end), shape, context)).add(0).finish();
    const auto* expression = statements[i].kind.get_if<ExpressionStatement>();
    const bool alone = !(expression && expression->expression && expression->expression->kind.is<Identifier>());
    SymbolTableMemo::Entry entry;
    const ScopeId base = table_.next_scope_id;
    const std::vector<ScopeId> around = table_.scope_stack;
    begin_statement_walk(alone ? &entry : nullptr, start);
    ++memo.walked_;
    ++memo.shapes_walked_;
    work.clear();
    const bool shaped = visit_statement_shape(statements, i, work);
    if (!shaped) work.push_back(Work::visit(statements[i]));
    drain(work);
    recording_ = nullptr;
    // What reads the table would read the kept statements' records too; a
    // shape takes statements after it.
    if (shaped || read_table_) return false;
    middle_notes.back().reads_own = own_high_ <= end;
    if (pod_found_) pods.push_back({i, table_.current_package, *pod_found_});
    if (alone && context_fingerprint() == context && table_.scope_stack == around && read_high_ <= end &&
        settle(entry, start, end, base, around)) {
      entry.lead = start - std::min(read_low_, start);
      entry.reads_to_text_start = read_low_ == 0;
      entry.lead_hash = lead_hash(start, entry.lead);
      number_names(entry, memo);
      middle_notes.back().key = key;
      entries.emplace_back(key, std::move(entry));
    }
  }
  splicing_ = nullptr;
  // The kept statements after the edit read as before only from the same state.
  const Note now = note_state(memo, tail_start);
  if (!now.plain || now.package != after.package || now.flags != after.flags) return false;
  const ScopeId walked_scopes = table_.scopes.size() - walk_base;
  const ScopeId old_scopes = after.scope_base - before.scope_base;
  if (after.scope_base < before.scope_base || after.scope_base > walk_base) return false;
  const std::ptrdiff_t scope_by = static_cast<std::ptrdiff_t>(walked_scopes) - static_cast<std::ptrdiff_t>(old_scopes);

  // Every check passed: the table is changed from here on.
  const auto moved_span = [&](base::ByteSpan span) {
    return base::ByteSpan{static_cast<std::size_t>(static_cast<std::ptrdiff_t>(span.start) + shift),
                          static_cast<std::size_t>(static_cast<std::ptrdiff_t>(span.end) + shift)};
  };
  const auto moved_scope = [&](ScopeId id) {
    return id >= after.scope_base ? static_cast<ScopeId>(static_cast<std::ptrdiff_t>(id) + scope_by) : id;
  };
  std::vector<Scope> walked;
  walked.reserve(walked_scopes);
  for (ScopeId id = walk_base; id < table_.scopes.size(); ++id) {
    Scope scope = table_.scopes.at(id);
    scope.id = renumber(scope.id);
    if (scope.parent) scope.parent = renumber(*scope.parent);
    walked.push_back(scope);
  }
  // The walked scopes come off the end, then take the edited ones' place.
  table_.scopes.splice(walk_base, table_.scopes.size(), {}, 0);
  table_.scopes.splice(before.scope_base, after.scope_base, walked, shift);
  // Each name's list holds its records in statement order: those of the
  // statements before the edit, of the edited ones, of the kept ones after.
  const auto replace = [&](auto& lists, auto& added, const std::vector<std::uint32_t>& gone,
                           const std::vector<std::uint32_t>& kept_counts) {
    using Record = typename std::decay_t<decltype(added)>::value_type;
    for (Record& record : added) record.scope_id = renumber(record.scope_id);
    // The new records by name number, in walk order.
    std::vector<std::uint32_t> ids(added.size());
    for (std::size_t k = 0; k < added.size(); ++k) ids[k] = memo.name_id(added[k].name);
    std::vector<std::uint32_t> order(added.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return ids[a] < ids[b]; });
    std::size_t next = 0;
    bool consistent = true;
    for (std::uint32_t id = 0; id < memo.id_names_.size(); ++id) {
      const std::size_t going = id < gone.size() ? gone[id] : 0, staying = id < kept_counts.size() ? kept_counts[id] : 0;
      const std::size_t from = next;
      while (next < order.size() && ids[order[next]] == id) ++next;
      const std::size_t coming = next - from;
      if (going == 0 && staying == 0 && coming == 0) continue;
      const std::string& name = *memo.id_names_[id];
      auto it = lists.find(name);
      if (it == lists.end()) {
        if (going + staying > 0) {
          consistent = false;
          continue;
        }
        it = lists.try_emplace(name).first;
      }
      auto& list = it->second;
      if (list.size() < going + staying) {
        consistent = false;
        continue;
      }
      const std::size_t at = list.size() - staying - going;
      const std::size_t common = std::min(going, coming);
      for (std::size_t k = 0; k < common; ++k) list[at + k] = std::move(added[order[from + k]]);
      if (coming > going) {
        std::vector<Record> rest;
        rest.reserve(coming - going);
        for (std::size_t k = common; k < coming; ++k) rest.push_back(std::move(added[order[from + k]]));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at + going), std::make_move_iterator(rest.begin()),
                    std::make_move_iterator(rest.end()));
      } else if (going > coming) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at + coming), list.begin() + static_cast<std::ptrdiff_t>(at + going));
      }
      for (std::size_t k = list.size() - staying; k < list.size(); ++k) {
        list[k].location = moved_span(list[k].location);
        list[k].scope_id = moved_scope(list[k].scope_id);
      }
      if (list.empty()) lists.erase(it);
    }
    return consistent;
  };
  // The tail's counts were taken before the walk numbered new names.
  if (!replace(table_.symbols, sink.symbols, gone_symbols, kept_symbols) ||
      !replace(table_.references, sink.references, gone_references, kept_references))
    return false;
  table_.next_scope_id = table_.scopes.size();
  table_.scope_stack.assign(1, 0);
  if (tail > 0) table_.current_package = end_package;

  // The memo now describes the new table.
  std::vector<Note> next_notes;
  next_notes.reserve(n + 1);
  next_notes.insert(next_notes.end(), notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(head));
  next_notes.insert(next_notes.end(), middle_notes.begin(), middle_notes.end());
  for (std::size_t i = first_old_tail; i <= n_old; ++i) {
    Note note = notes[i];
    note.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(note.start) + shift);
    note.scope_base = moved_scope(note.scope_base);
    next_notes.push_back(note);
  }
  std::vector<std::uint64_t> shapes;
  shapes.reserve(n);
  shapes.insert(shapes.end(), memo.shapes_.begin(), memo.shapes_.begin() + static_cast<std::ptrdiff_t>(head));
  shapes.insert(shapes.end(), middle_shapes.begin(), middle_shapes.end());
  shapes.insert(shapes.end(), memo.shapes_.begin() + static_cast<std::ptrdiff_t>(first_old_tail), memo.shapes_.end());
  std::vector<SymbolTableMemo::PodRead> pod_reads;
  for (auto& pod : memo.pod_reads_)
    if (pod.statement < head) pod_reads.push_back(std::move(pod));
  for (auto& pod : pods) pod_reads.push_back(std::move(pod));
  for (auto& pod : memo.pod_reads_)
    if (pod.statement >= first_old_tail) {
      pod.statement = pod.statement - first_old_tail + first_tail;
      pod_reads.push_back(std::move(pod));
    }
  memo.notes_ = std::move(next_notes);
  memo.shapes_ = std::move(shapes);
  memo.pod_reads_ = std::move(pod_reads);
  memo.head1_free_ = head1_free;
  for (auto& [key, entry] : entries) memo.by_key_.insert_or_assign(key, std::move(entry));
  // Entries of statements no longer there are dropped once they outnumber
  // the statements.
  if (memo.by_key_.size() > 2 * n + 64) {
    std::unordered_set<std::uint64_t> live;
    for (const Note& note : memo.notes_)
      if (note.key) live.insert(note.key);
    std::erase_if(memo.by_key_, [&](const auto& item) { return !live.contains(item.first); });
  }
  memo.symbol_names_ = table_.symbols.size();
  memo.reference_names_ = table_.references.size();
  memo.scopes_ = table_.scopes.size();
  // Names and packages typed and taken back leave numbers nothing holds;
  // past a bound the memo starts afresh.
  if (memo.name_ids_.size() > 4 * (table_.symbols.size() + table_.references.size()) + 4096 ||
      memo.packages_.size() > n + 64)
    memo.clear();
  return true;
}

std::uint32_t SymbolTableMemo::name_id(const std::string& name) {
  const auto [it, added] = name_ids_.try_emplace(name, static_cast<std::uint32_t>(name_ids_.size()));
  if (added) id_names_.push_back(&it->first);
  return it->second;
}

namespace {

ScopeId relative_scope(ScopeId id, ScopeId base) { return id >= base ? (id - base) | SymbolTableMemo::kLocal : id; }
ScopeId absolute_scope(ScopeId id, ScopeId base) {
  return (id & SymbolTableMemo::kLocal) ? (id & ~SymbolTableMemo::kLocal) + base : id;
}
base::ByteSpan moved(base::ByteSpan span, std::size_t start) { return {span.start + start, span.end + start}; }

} // namespace

bool SymbolExtractor::settle(SymbolTableMemo::Entry& entry, std::size_t start, std::size_t end, ScopeId base,
                             const std::vector<ScopeId>& around) const {
  const auto inside = [&](base::ByteSpan& span) {
    if (span.start < start || span.end > end || span.start > span.end) return false;
    span = {span.start - start, span.end - start};
    return true;
  };
  // Only the scopes open around the statement and its own can be named.
  const auto known = [&](ScopeId& id) {
    if (id < base && std::find(around.begin(), around.end(), id) == around.end()) return false;
    if (id >= table_.next_scope_id) return false;
    id = relative_scope(id, base);
    return true;
  };
  for (ScopeId id = base; id < table_.next_scope_id; ++id) {
    const auto it = table_.scopes.find(id);
    if (it == table_.scopes.end()) return false;
    Scope scope{.id = it->second.id, .parent = it->second.parent, .kind = it->second.kind, .location = it->second.location};
    if (!known(scope.id) || (scope.parent && !known(*scope.parent)) || !inside(scope.location)) return false;
    entry.scopes.push_back(std::move(scope));
  }
  for (Symbol& symbol : entry.symbols)
    if (!known(symbol.scope_id) || !inside(symbol.location)) return false;
  for (SymbolReference& reference : entry.references)
    if (!known(reference.scope_id) || !inside(reference.location)) return false;
  return true;
}

void SymbolExtractor::replay(const SymbolTableMemo::Entry& entry, std::size_t start, const SymbolTableMemo& memo,
                             NamedLists& lists) {
  const ScopeId base = table_.next_scope_id;
  for (const Scope& kept : entry.scopes) {
    const ScopeId id = absolute_scope(kept.id, base);
    table_.scopes.emplace(id, Scope{.id = id,
                                    .parent = kept.parent ? std::optional(absolute_scope(*kept.parent, base)) : std::nullopt,
                                    .kind = kept.kind,
                                    .location = moved(kept.location, start)});
  }
  table_.next_scope_id = base + entry.scopes.size();
  // Each name's list is found once per extraction, then by the name's
  // number; the records are copied straight into it (an entry holds no
  // empty name).
  const auto list_of = [](auto& table_lists, auto& found, std::uint32_t id, const std::string& name,
                          const std::vector<std::uint32_t>& counts) -> auto& {
    if (id >= found.size()) found.resize(id + 1, nullptr);
    if (!found[id]) {
      const auto [list, started] = table_lists.try_emplace(name);
      if (started && id < counts.size() && counts[id] > 1) list->second.reserve(counts[id]);
      found[id] = &list->second;
    }
    return *found[id];
  };
  for (std::size_t k = 0; k < entry.symbols.size(); ++k) {
    const Symbol& kept = entry.symbols[k];
    Symbol& symbol =
        list_of(table_.symbols, lists.symbols, entry.symbol_names[k], kept.name, memo.symbol_counts_).emplace_back(kept);
    symbol.location = moved(kept.location, start);
    symbol.scope_id = absolute_scope(kept.scope_id, base);
  }
  for (std::size_t k = 0; k < entry.references.size(); ++k) {
    const SymbolReference& kept = entry.references[k];
    SymbolReference& reference = list_of(table_.references, lists.references, entry.reference_names[k], kept.name,
                                         memo.reference_counts_)
                                     .emplace_back(kept);
    reference.location = moved(kept.location, start);
    reference.scope_id = absolute_scope(kept.scope_id, base);
  }
}

void SymbolExtractor::add(Symbol symbol) {
  if (added_names_ && !symbol.name.empty()) added_names_->push_back(symbol.name);
  symbol.scope_id = scope_override_.value_or(table_.current_scope_id());
  if (recording_ && !symbol.name.empty()) recording_->symbols.push_back(symbol);
  if (splicing_) {
    if (!symbol.name.empty()) splicing_->symbols.push_back(std::move(symbol));
    return;
  }
  table_.add_symbol(std::move(symbol));
}

void SymbolExtractor::reference(std::string name, SymbolKind kind, base::ByteSpan location) {
  SymbolReference added{.name = std::move(name),
                        .kind = kind,
                        .location = location,
                        .scope_id = table_.current_scope_id(),
                        .in_text = in_text_};
  if (recording_ && !added.name.empty()) recording_->references.push_back(added);
  if (splicing_) {
    if (!added.name.empty()) splicing_->references.push_back(std::move(added));
    return;
  }
  table_.add_reference(std::move(added));
}

const FrameworkContext* SymbolExtractor::current_context() const {
  const auto it = framework_contexts_.find(table_.current_package);
  return it == framework_contexts_.end() ? nullptr : &it->second;
}

void SymbolExtractor::visit_node(const Node& node, std::vector<Work>& work) {
  const base::ByteSpan span = node.location;
  node.kind.visit([&](const auto& k) {
    using K = std::decay_t<decltype(k)>;
    if constexpr (std::is_same_v<K, Program>) {
      work.push_back(Work::statements(k.statements, 0));
    } else if constexpr (std::is_same_v<K, Block>) {
      table_.push_scope(ScopeKind::Block, span.start, span.end);
      // `package NAME;` inside a block ends with the block.
      const bool sets_package = std::any_of(k.statements.begin(), k.statements.end(), [](const Node& s) {
        const auto* p = s.kind.template get_if<Package>();
        return p && !p->block;
      });
      if (sets_package) {
        saved_packages_.push_back(table_.current_package);
        schedule(work, {Work::statements(k.statements, 0), Work::close(), Work::restore()});
      } else {
        schedule(work, {Work::statements(k.statements, 0), Work::close()});
      }
    } else if constexpr (std::is_same_v<K, ExpressionStatement>) {
      work.push_back(Work::visit(*k.expression));
    } else if constexpr (std::is_same_v<K, Eval> || std::is_same_v<K, Do> || std::is_same_v<K, Defer>) {
      work.push_back(Work::visit(*k.block));
    } else if constexpr (std::is_same_v<K, Untie>) {
      work.push_back(Work::visit(*k.variable));
    } else if constexpr (std::is_same_v<K, Default>) {
      work.push_back(Work::visit(*k.body));
    } else if constexpr (std::is_same_v<K, Assignment>) {
      schedule(work, {Work::visit(*k.lhs), Work::visit(*k.rhs)});
    } else if constexpr (std::is_same_v<K, Binary>) {
      schedule(work, {Work::visit(*k.left), Work::visit(*k.right)});
    } else if constexpr (std::is_same_v<K, StatementModifier>) {
      schedule(work, {Work::visit(*k.statement), Work::visit(*k.condition)});
    } else if constexpr (std::is_same_v<K, Ternary>) {
      schedule(work, {Work::visit(*k.condition), Work::visit(*k.then_expr), Work::visit(*k.else_expr)});
    } else if constexpr (std::is_same_v<K, Unary>) {
      work.push_back(Work::visit(*k.operand));
    } else if constexpr (std::is_same_v<K, Given>) {
      schedule(work, {Work::visit(*k.expr), Work::visit(*k.body)});
    } else if constexpr (std::is_same_v<K, When>) {
      schedule(work, {Work::visit(*k.condition), Work::visit(*k.body)});
    } else if constexpr (std::is_same_v<K, Tie>) {
      schedule_each(work, k.args);
      schedule(work, {Work::visit(*k.variable), Work::visit(*k.package)});
    } else if constexpr (std::is_same_v<K, ArrayLiteral>) {
      schedule_each(work, k.elements);
    } else if constexpr (std::is_same_v<K, HashLiteral>) {
      for (auto it = k.pairs.rbegin(); it != k.pairs.rend(); ++it) schedule(work, {Work::visit(it->first), Work::visit(it->second)});
    } else if constexpr (std::is_same_v<K, Return>) {
      if (k.value) work.push_back(Work::visit(*k.value));
    } else if constexpr (std::is_same_v<K, Match> || std::is_same_v<K, Substitution>) {
      work.push_back(Work::visit(*k.expr));
      extract_vars_from_pattern(std::max(k.expr->location.end, span.start), span.end);
    } else if constexpr (std::is_same_v<K, Transliteration>) {
      work.push_back(Work::visit(*k.expr));
    } else if constexpr (std::is_same_v<K, Regex>) {
      extract_vars_from_pattern(span.start, span.end);
    } else if constexpr (std::is_same_v<K, parser::kinds::Error>) {
      if (k.partial) work.push_back(Work::visit(*k.partial));
    } else if constexpr (std::is_same_v<K, If>) {
      // A `my` in a condition lives as long as the statement: every branch
      // and later condition sees it, the code after it does not (perl -c
      // under strict rejects `if ((my $v = 1)) {} print $v`).
      bool declares = declares_in(*k.condition);
      for (const auto& [condition, block] : k.elsif_branches) declares = declares || declares_in(condition);
      std::vector<Work> steps;
      if (declares) steps.push_back(Work::open(ScopeKind::Block, node.location));
      for (Work w : {Work::visit(*k.condition), Work::open(ScopeKind::Block, k.then_branch->location),
                     Work::visit(*k.then_branch), Work::close()})
        steps.push_back(w);
      for (const auto& [condition, block] : k.elsif_branches) {
        steps.push_back(Work::visit(condition));
        steps.push_back(Work::open(ScopeKind::Block, block.location));
        steps.push_back(Work::visit(block));
        steps.push_back(Work::close());
      }
      if (k.else_branch) {
        steps.push_back(Work::open(ScopeKind::Block, k.else_branch->location));
        steps.push_back(Work::visit(*k.else_branch));
        steps.push_back(Work::close());
      }
      if (declares) steps.push_back(Work::close());
      for (auto it = steps.rbegin(); it != steps.rend(); ++it) work.push_back(std::move(*it));
    } else if constexpr (std::is_same_v<K, While>) {
      // A `continue` block runs in the loop's scope (`while (my $x = ...) {} continue { $x }`).
      // Its condition's `my` is the loop's alone, as an `if`'s is.
      const bool declares = declares_in(*k.condition);
      if (declares) work.push_back(Work::close());
      if (k.continue_block)
        schedule(work, {Work::visit(*k.condition), Work::open(ScopeKind::Block, k.body->location), Work::visit(*k.body),
                        Work::visit(*k.continue_block), Work::close()});
      else
        schedule(work, {Work::visit(*k.condition), Work::open(ScopeKind::Block, k.body->location), Work::visit(*k.body),
                        Work::close()});
      if (declares) work.push_back(Work::open(ScopeKind::Block, node.location));
    } else if constexpr (std::is_same_v<K, For>) {
      table_.push_scope(ScopeKind::Block, span.start, span.end);
      work.push_back(Work::close());
      work.push_back(Work::visit(*k.body));
      for (const auto* part : {&k.update, &k.condition, &k.init})
        if (*part) work.push_back(Work::visit(**part));
    } else if constexpr (std::is_same_v<K, Foreach>) {
      const ScopeId around = table_.current_scope_id();
      table_.push_scope(ScopeKind::Block, span.start, span.end);
      // The parser keeps `foreach my $x` as a declaration node around the
      // variable; the loop variable is declared either way.
      const Node& loop_var = *k.variable;
      if (const auto* decl = loop_var.kind.template get_if<VariableDeclaration>()) {
        handle_variable_declaration(decl->declarator, *decl->variable, {}, decl->variable->location, std::nullopt);
      } else if (const auto* list = loop_var.kind.template get_if<VariableListDeclaration>()) {
        for (const Node& v : list->variables) handle_variable_declaration(list->declarator, v, {}, v.location, std::nullopt);
      } else {
        handle_variable_declaration("my", loop_var, {}, loop_var.location, std::nullopt);
      }
      // Its body runs once per element: a `has $_` there declares each name.
      if (auto names = classes::read_loop_names(loop_var, *k.list)) {
        loops_.push_back(std::move(*names));
        loop_scopes_.push_back(around);
        work.push_back(Work::pop_loop());
      }
      // Its `continue` block sees the loop variable: walked before the scope closes.
      work.push_back(Work::close());
      if (k.continue_block) work.push_back(Work::visit(*k.continue_block));
      schedule(work, {Work::visit(*k.list), Work::visit(*k.body)});
    } else if constexpr (std::is_same_v<K, Try>) {
      schedule(work, {Work::visit(*k.body), Work::catch_clause(node, 0)});
    } else if constexpr (std::is_same_v<K, VariableDeclaration>) {
      const auto [declared, initializer] = k.declared_and_initializer();
      handle_variable_declaration(k.declarator, *declared, k.attributes, declared->location,
                                  leading_comment(span.start));
      if (initializer) work.push_back(Work::visit(*initializer));
      // `local $self->{x}`, `local $h{k}`: the element's variables are uses.
      if (k.declarator == "local" && !declared->kind.template is<Variable>()) work.push_back(Work::visit(*declared));
    } else if constexpr (std::is_same_v<K, VariableListDeclaration>) {
      const auto documentation = leading_comment(span.start);
      for (const Node& v : k.variables) {
        handle_variable_declaration(k.declarator, v, k.attributes, v.location, documentation);
        if (k.declarator == "local" && !v.kind.template is<Variable>()) work.push_back(Work::visit(v));
      }
      if (k.initializer) work.push_back(Work::visit(*k.initializer));
    } else if constexpr (std::is_same_v<K, Variable>) {
      // `@$$x` and `%$$x` come as one variable named `$$x`: the scalar `$x`
      // at its end is what is used.
      const std::size_t bare = k.name.find_first_not_of('$');
      if (bare != 0 && bare != std::string::npos && span.end <= source_.size() && span.end >= k.name.size() - bare + 1) {
        const std::string_view name = std::string_view(k.name).substr(bare);
        reference(std::string(name), SymbolKind::ScalarVariable, {span.end - name.size() - 1, span.end});
      } else if (const auto kind = kind_for_sigil(k.sigil)) {
        reference(k.name, *kind, span);
      }
    } else if constexpr (std::is_same_v<K, String>) {
      if (k.interpolated) extract_vars_from_string(k.value, span.start);
    } else if constexpr (std::is_same_v<K, Heredoc>) {
      // The body as written (an indented one keeps its indent: no name starts there).
      if (k.interpolated && k.body_span && k.body_span->start <= k.body_span->end && k.body_span->end <= source_.size()) {
        note_read(k.body_span->start, k.body_span->end);
        extract_vars_from_text(std::string_view(source_).substr(k.body_span->start, k.body_span->end - k.body_span->start),
                               k.body_span->start);
      }
    } else if constexpr (std::is_same_v<K, Readline>) {
      // `<$fh>` reads from the handle the scalar holds.
      const std::string& handle = k.filehandle ? *k.filehandle : std::string();
      if (handle.size() > 1 && handle[0] == '$' && qualified_name_length(handle, 1) == handle.size() - 1 &&
          span.end <= source_.size() && (note_read(span.start, span.end), true))
        if (const std::size_t at = std::string_view(source_).substr(span.start, span.end - span.start).find(handle);
            at != std::string_view::npos)
          reference(handle.substr(1), SymbolKind::ScalarVariable, {span.start + at, span.start + at + handle.size()});
    } else if constexpr (std::is_same_v<K, Goto>) {
      const Node& target = *k.target;
      const auto* var = target.kind.template get_if<Variable>();
      const auto* label = target.kind.template get_if<Identifier>();
      if (var && var->sigil == "&") reference(var->name, SymbolKind::Subroutine, target.location);
      else if (label) reference(label->name, SymbolKind::Label, target.location);
      else work.push_back(Work::visit(target));
    } else if constexpr (std::is_same_v<K, LabeledStatement>) {
      add(Symbol{.name = k.label, .qualified_name = k.label, .kind = SymbolKind::Label, .location = span});
      work.push_back(Work::visit(*k.statement));
    } else if constexpr (std::is_same_v<K, Subroutine> || std::is_same_v<K, Method>) {
      constexpr bool is_method = std::is_same_v<K, Method>;
      std::string name;
      if constexpr (is_method) name = k.name;
      else name = k.name.value_or("");
      // `sub ::top` is perl's `main::top`, wherever it stands, and
      // `sub ::Foo::top` is `Foo::top`.
      if (name.starts_with("::")) name = main_rooted_name(name);
      if (!name.empty()) {
        auto documentation = leading_comment(span.start);
        std::vector<std::string> attributes;
        if constexpr (is_method) attributes.push_back("method");
        attributes.insert(attributes.end(), k.attributes.begin(), k.attributes.end());
        if constexpr (!is_method)
          if (current_package_is_catalyst_controller()) add_catalyst_action_details(k.attributes, attributes, documentation);
        add(Symbol{.name = name,
                   // `sub Foo::bar {}` names its own package.
                   .qualified_name = name.find("::") != std::string::npos ? name : qualify(table_.current_package, name),
                   .kind = is_method ? SymbolKind::Method : SymbolKind::Subroutine,
                   .location = span,
                   .documentation = std::move(documentation),
                   .attributes = std::move(attributes)});
      }
      table_.push_scope(ScopeKind::Subroutine, span.start, span.end);
      if (k.signature) register_signature_params(*k.signature);
      schedule(work, {Work::visit(*k.body), Work::close()});
    } else if constexpr (std::is_same_v<K, PhaseBlock>) {
      add(Symbol{.name = k.phase, .qualified_name = qualify(table_.current_package, k.phase), .kind = SymbolKind::Subroutine,
                 .location = span});
      table_.push_scope(ScopeKind::Block, span.start, span.end);
      schedule(work, {Work::visit(*k.block), Work::close()});
    } else if constexpr (std::is_same_v<K, Format>) {
      add(Symbol{.name = k.name, .qualified_name = qualify(table_.current_package, k.name), .kind = SymbolKind::Format,
                 .location = span});
    } else if constexpr (std::is_same_v<K, Class>) {
      auto documentation = leading_comment(span.start);
      if (is_controller_name(k.name) ||
          std::find(k.parents.begin(), k.parents.end(), "Catalyst::Controller") != k.parents.end())
        mark_catalyst_controller_package(k.name);
      add(Symbol{.name = k.name, .qualified_name = k.name, .kind = SymbolKind::Package, .location = span,
                 .documentation = std::move(documentation)});
      table_.push_scope(ScopeKind::Package, span.start, span.end);
      schedule(work, {Work::visit(*k.body), Work::close()});
    } else if constexpr (std::is_same_v<K, Package>) {
      visit_package(node, work);
    } else if constexpr (std::is_same_v<K, MethodCall>) {
      visit_method_call(node, work);
    } else if constexpr (std::is_same_v<K, FunctionCall>) {
      if (((const_fast_imported_ && k.name == "const") || (readonly_imported_ && k.name == "Readonly")) &&
          synthesize_constant_call(node, work))
        return;
      reference(k.name, SymbolKind::Subroutine, span);
      // `&$code(...)` calls what the scalar holds: a use of `$code`.
      if (k.name.size() > 1 && k.name[0] == '$' && span.start + 1 + k.name.size() <= source_.size() &&
          (note_read(span.start + 1, span.start + 1 + k.name.size()), true) && std::string_view(source_).substr(span.start + 1, k.name.size()) == k.name &&
          qualified_name_length(k.name, 1) == k.name.size() - 1)
        reference(k.name.substr(1), SymbolKind::ScalarVariable, {span.start + 1, span.start + 1 + k.name.size()});
      synthesize_plack_builder_symbols(k.name, k.args);
      synthesize_ev_symbols(k.name, span);
      schedule_each(work, k.args);
    } else if constexpr (std::is_same_v<K, IndirectCall>) {
      reference(k.method, SymbolKind::Subroutine, span);
      schedule_each(work, k.args);
      work.push_back(Work::visit(*k.object));
    } else if constexpr (std::is_same_v<K, Use>) {
      update_framework_context(classes::use_module_name(k.module), k.args);
      if (k.module == "EV") synthesize_ev_framework_symbol(span);
      else if (k.module == "Readonly") readonly_imported_ = true;
      else if (k.module == "constant") synthesize_use_constant_symbols(k.args, span);
      else if (k.module == "Const::Fast") const_fast_imported_ = true;
      else if (k.module == "Class::Tiny" || k.module == "Class::Tiny::RW") synthesize_class_tiny_use_attrs(k.args, span);
      import_list_variables(k.module, k.args, span);
    } else if constexpr (std::is_same_v<K, NestedVariableList> || std::is_same_v<K, VariableWithAttributes> ||
                         std::is_same_v<K, Prototype> || std::is_same_v<K, Signature> ||
                         std::is_same_v<K, MandatoryParameter> || std::is_same_v<K, OptionalParameter> ||
                         std::is_same_v<K, SlurpyParameter> || std::is_same_v<K, NamedParameter>) {
      if (warn_) warn_("Unhandled node type in symbol extractor", node.kind.kind_name());
    }
    // Every other kind (literals, barewords, `no`, loop control, data
    // sections, placeholders of incomplete code) declares and uses nothing.
  });
}

// `use overload %ops, fallback => 1;`: perl runs the list as code at compile
// time, so a variable written bare in it is a use of the one visible there.
// The node keeps the list's words, not their places: they are found again,
// in order, in the statement's text (blanks and comments between them
// skipped), and the walk stops at the first word not found where the last
// one ended. Inside an anonymous sub's body, an element (`$h{x}`) or a slice
// nothing is recorded: those are not a bare use of the whole variable.
void SymbolExtractor::import_list_variables(std::string_view module, const std::vector<std::string>& args,
                                            base::ByteSpan span) {
  const bool any = std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return !a.empty() && (a[0] == '$' || a[0] == '@' || a[0] == '%' || a[0] == '\\');
  });
  if (!any || span.end > source_.size() || span.start >= span.end || module.empty()) return;
  note_read(span.start, span.end);
  const std::string_view text = std::string_view(source_).substr(0, span.end);
  std::size_t at = text.find(module, span.start);
  if (at == std::string_view::npos) return;
  at += module.size();
  const auto skip_blanks = [&] {
    while (at < text.size()) {
      if (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r') {
        ++at;
      } else if (text[at] == '#') {
        const std::size_t eol = text.find('\n', at);
        at = eol == std::string_view::npos ? text.size() : eol + 1;
      } else {
        break;
      }
    }
  };
  const auto is_name = [](std::string_view name) {
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':'; });
  };
  UseListSubs subs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    skip_blanks();
    if (text.substr(at).substr(0, arg.size()) != arg) return;
    const std::size_t start = at;
    at += arg.size();
    if (subs.inside(arg)) continue;
    std::size_t from = 0;
    while (from < arg.size() && arg[from] == '\\') ++from;
    if (arg.size() < from + 1) continue;
    const char sigil = arg[from];
    if (sigil != '$' && sigil != '@' && sigil != '%') continue;
    std::string_view name = std::string_view(arg).substr(from + 1);
    std::size_t end = at;
    // The list may hold the sigil and the name as two words (`%`, `ops`).
    if (name.empty() && i + 1 < args.size() && text.substr(at).starts_with(args[i + 1])) {
      name = args[++i];
      at += name.size();
      end = at;
    }
    if (!is_name(name) || name.ends_with(':')) continue;
    if (i + 1 < args.size() && (args[i + 1] == "[" || args[i + 1] == "{")) continue;
    if (const auto kind = kind_for_sigil(std::string_view(&sigil, 1)))
      reference(std::string(name), *kind, {start + from, end});
  }
}

void SymbolExtractor::handle_variable_declaration(std::string_view declarator, const Node& variable,
                                                  const std::vector<std::string>& attributes, base::ByteSpan location,
                                                  std::optional<std::string> documentation) {
  const auto* var = variable.kind.get_if<Variable>();
  if (!var) return;
  const auto kind = kind_for_sigil(var->sigil);
  if (!kind) return;
  add(Symbol{.name = var->name,
             .qualified_name = declarator == "our" ? qualify(table_.current_package, var->name) : var->name,
             .kind = *kind,
             .location = location,
             .declaration = std::string(declarator),
             .documentation = std::move(documentation),
             .attributes = attributes});
}

namespace {

// The leading comment, with `line_start_of(end)` the position after the last
// line feed in the first `end` bytes of `source` (0 when there is none).
template <typename LineStart>
std::optional<std::string> leading_comment_with(std::string_view source, std::size_t offset, LineStart line_start_of) {
  if (source.empty() || offset == 0) return std::nullopt;
  std::string_view before = source.substr(0, std::min(offset, source.size()));
  before = base::trim_end(before, is_blank);
  if (before.empty()) return std::nullopt;
  std::vector<std::string_view> collected;
  while (true) {
    const std::size_t line_start = line_start_of(before.size());
    std::string_view line = before.substr(line_start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_start(line, is_blank);
    if (line.empty() || line.front() != '#') break;
    line = base::trim_start(base::trim_start(line, '#'), is_blank);
    collected.push_back(line);
    if (line_start == 0) break;
    before = before.substr(0, line_start - 1);
  }
  if (collected.empty()) return std::nullopt;
  std::string out;
  for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
    if (it != collected.rbegin()) out += '\n';
    out.append(*it);
  }
  return out;
}

} // namespace

std::optional<std::string> SymbolExtractor::extract_leading_comment(std::string_view source, std::size_t offset) {
  return leading_comment_with(source, offset, [source](std::size_t end) {
    const std::size_t nl = source.substr(0, end).rfind('\n');
    return nl == std::string_view::npos ? 0 : nl + 1;
  });
}

std::optional<std::string> SymbolExtractor::leading_comment(std::size_t offset) {
  // A line start is searched for a short way back and looked up beyond: on
  // a long line (minified code) every declaration would scan back to the
  // line's start, and the table of every line start is the whole text's
  // work, too much for the few declarations an edit walks.
  const auto start_of_line = [&](std::size_t end) -> std::size_t {
    constexpr std::size_t kNear = 4096;
    const std::size_t near = std::min(end, kNear);
    const std::string_view window = source_.substr(end - near, near);
    if (const std::size_t at = window.rfind('\n'); at != std::string_view::npos) return end - near + at + 1;
    if (end <= kNear) return 0;
    if (!line_starts_built_) {
      line_starts_built_ = true;
      for (std::size_t at = source_.find('\n'); at != std::string::npos; at = source_.find('\n', at + 1))
        line_starts_.push_back(at + 1);
    }
    const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), end);
    return it == line_starts_.begin() ? 0 : *(it - 1);
  };
  // The lowest line it looked at (the text before `offset` is read back to
  // there, or to the start when it is all blank).
  std::size_t lowest = source_.empty() || offset == 0 ? offset : 0;
  bool looked = false;
  auto comment = leading_comment_with(source_, offset, [&](std::size_t end) -> std::size_t {
    // The start after the last line feed before `end`.
    const std::size_t start = start_of_line(end);
    lowest = looked ? std::min(lowest, start) : start;
    looked = true;
    return start;
  });
  // The line feed before that line is read as well: it is what starts it.
  note_read(lowest > 0 ? lowest - 1 : 0, offset);
  return comment;
}

void SymbolExtractor::extract_vars_from_string(std::string_view text, std::size_t offset) {
  if (text.size() >= 2) text = text.substr(1, text.size() - 2);
  extract_vars_from_text(text, offset + 1);
}

void SymbolExtractor::extract_vars_from_text(std::string_view text, std::size_t offset) {
  const InText reading(in_text_);
  std::size_t i = 0;
  while (i < text.size()) {
    // `\$x` and `\@x` are the characters, no variable.
    if (text[i] == '\\') {
      i += 2;
      continue;
    }
    if (text[i] != '$' && text[i] != '@') {
      ++i;
      continue;
    }
    const bool array = text[i] == '@';
    // A string lets blanks stand after `$` and inside its braces: `"$ x"`,
    // `"$ {x}"` and `"${ x }"` are `$x`; `"@ x"` is text.
    const auto skip_blanks = [&](std::size_t at) {
      while (at < text.size() && is_blank(text[at])) ++at;
      return at;
    };
    std::size_t name_start = array ? i + 1 : skip_blanks(i + 1);
    InterpolatedName plain = interpolated_name(text, name_start, text.size());
    std::size_t name_length = plain.length;
    std::size_t match_end = name_start + name_length;
    if (name_length == 0 && name_start < text.size() && text[name_start] == '{' && !array) {
      name_start = skip_blanks(name_start + 1);
      name_length = qualified_name_length(text, name_start);
      const std::size_t close = skip_blanks(name_start + name_length);
      match_end = close + 1;
      if (name_length == 0 || close >= text.size() || text[close] != '}') name_length = 0;
    }
    if (name_length == 0) {
      ++i;
      continue;
    }
    reference(plain.length ? std::move(plain.name) : std::string(text.substr(name_start, name_length)),
              array ? SymbolKind::ArrayVariable : SymbolKind::ScalarVariable, {offset + i, offset + match_end});
    i = match_end;
  }
}

void SymbolExtractor::extract_vars_from_pattern(std::size_t from, std::size_t to) {
  if (to > source_.size() || from >= to) return;
  const InText reading(in_text_);
  note_read(from, to);
  const std::string_view text(source_.data(), to);
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t i = from;
  // Past the binding operator and the quote operator's name to its delimiter.
  while (i < to && is_blank(text[i])) ++i;
  if (i + 1 < to && (text[i] == '=' || text[i] == '!') && text[i + 1] == '~') i += 2;
  while (i < to && is_blank(text[i])) ++i;
  while (i < to && ((text[i] >= 'a' && text[i] <= 'z'))) ++i;
  while (i < to && is_blank(text[i])) ++i;
  // `m'...'` interpolates nothing.
  if (i >= to || text[i] == '\'') return;
  for (++i; i < to;) {
    const char c = text[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c != '$' && c != '@') {
      ++i;
      continue;
    }
    // `${name}` is the scalar whatever follows (perl -e 'our $E = 1; our
    // @E = (2); print "1" =~ /^${E}[0]?$/ ? 1 : 0' prints 1: `[0]?` is a
    // class).
    if (c == '$' && i + 1 < to && text[i + 1] == '{') {
      const std::size_t braced_start = i + 2;
      const std::size_t braced_length = qualified_name_length(text, braced_start);
      const std::size_t close = braced_start + braced_length;
      if (braced_length == 0 || close >= to || text[close] != '}') {
        ++i;
        continue;
      }
      reference(std::string(text.substr(braced_start, braced_length)), SymbolKind::ScalarVariable, {i, close + 1});
      i = close + 1;
      continue;
    }
    const std::size_t name_start = i + 1;
    InterpolatedName plain = interpolated_name(text, name_start, to);
    const std::size_t name_length = plain.length;
    if (name_length == 0) {
      ++i;
      continue;
    }
    const std::size_t end = name_start + name_length;
    // In a pattern `$x[...]` may be an element or `$x` before a character
    // class, and `$x{2,3}` is `$x` repeated: perl guesses; where the guess is
    // not plain no use is recorded, so a rename refuses instead of guessing.
    // perl's own rules for the clear cases: `[^` and `[]` open a class,
    // `[7]` is an element.
    bool unclear = c == '$' && end < to && text[end] == '[';
    if (unclear && end + 1 < to && (text[end + 1] == '^' || text[end + 1] == ']')) unclear = false;
    if (unclear && end + 2 < to && text[end + 1] >= '0' && text[end + 1] <= '9' && text[end + 2] == ']') unclear = false;
    if (c == '$' && end < to && text[end] == '{') {
      std::size_t j = end + 1;
      while (j < to && ((text[j] >= '0' && text[j] <= '9') || text[j] == ',')) ++j;
      unclear = j > end + 1 && j < to && text[j] == '}';
    }
    if (!unclear)
      reference(std::move(plain.name), c == '@' ? SymbolKind::ArrayVariable : SymbolKind::ScalarVariable, {i, end});
    i = end;
  }
}

void SymbolExtractor::visit_package(const Node& node, std::vector<Work>& work) {
  const auto& k = *node.kind.get_if<Package>();
  std::string old_package = std::exchange(table_.current_package, k.name);
  if (is_controller_name(k.name)) mark_catalyst_controller_package(k.name);
  auto documentation = leading_comment(node.location.start);
  if (!documentation && !source_.empty()) {
    // The whole text is read, but only for the NAME section: kept apart,
    // so that an edit elsewhere can be told not to change what it found.
    read_low_ = 0;
    read_high_ = std::max(read_high_, source_.size());
    documentation = pod_name_documentation(k.name);
    pod_found_ = documentation;
  }
  add(Symbol{.name = k.name, .qualified_name = k.name, .kind = SymbolKind::Package, .location = node.location,
             .documentation = std::move(documentation)});
  if (k.block) {
    table_.push_scope(ScopeKind::Package, node.location.start, node.location.end);
    saved_packages_.push_back(std::move(old_package));
    schedule(work, {Work::visit(*k.block), Work::close(), Work::restore()});
  }
}

std::optional<std::string> SymbolExtractor::pod_name_documentation(std::string_view package) const {
  // The `=head1 NAME` line is found by searching for its command rather than
  // by trimming every line: a package statement without a leading comment
  // is read again on every keystroke, and most files have no such line.
  static constexpr std::string_view kCommand = kPodHead1;
  const std::string_view text_all = source_;
  std::string_view rest;
  bool in_name = false;
  for (std::size_t at = 0; !in_name;) {
    const std::size_t command = find_by_pivot(text_all, kCommand, kPodHead1Pivot, at);
    if (command == std::string_view::npos) break;
    at = command + 1;
    // Only blanks may come before the command on its line.
    const std::size_t line_feed = command == 0 ? std::string_view::npos : text_all.rfind('\n', command - 1);
    const std::size_t from = line_feed == std::string_view::npos ? 0 : line_feed + 1;
    const std::string_view before = text_all.substr(from, command - from);
    if (!std::all_of(before.begin(), before.end(), base::is_ascii_space)) continue;
    const std::size_t eol = text_all.find('\n', command);
    const std::string_view line = base::trim(text_all.substr(command, eol == std::string_view::npos ? eol : eol - command));
    in_name = base::trim(line.substr(6)) == "NAME";
    rest = eol == std::string_view::npos ? std::string_view() : text_all.substr(eol + 1);
  }
  std::string text;
  while (in_name && !rest.empty()) {
    const std::size_t eol = rest.find('\n');
    const std::string_view line = base::trim(rest.substr(0, eol));
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (line.starts_with('=')) break;
    if (line.empty()) continue;
    if (!text.empty()) text += ' ';
    text.append(line);
  }
  if (!in_name) return std::nullopt;
  std::string dashed(package);
  for (std::size_t at = dashed.find("::"); at != std::string::npos; at = dashed.find("::", at + 1)) dashed.replace(at, 2, "-");
  if (text.find(package) != std::string::npos || text.find(dashed) != std::string::npos) return text;
  return std::nullopt;
}

base::ByteSpan SymbolExtractor::method_name_location(const Node& call) const {
  const auto& k = *call.kind.get_if<MethodCall>();
  const std::size_t from = k.object->location.end;
  const std::string_view text = source_;
  if (text.empty() || from >= text.size() || !on_char_boundary(text, from)) return call.location;
  const std::string_view window = text.substr(from, std::min<std::size_t>(160, text.size() - from));
  const std::size_t arrow = window.find("->");
  std::size_t at = arrow == std::string_view::npos ? window.size() : arrow + 2;
  while (at < window.size() && is_blank(window[at])) ++at;
  const std::string_view rest = window.substr(at);
  const std::size_t found = rest.starts_with(k.method) ? 0 : rest.find(k.method);
  if (arrow == std::string_view::npos || found == std::string_view::npos) {
    note_read(from, from + window.size());
    return call.location;
  }
  const std::size_t start = from + at + found;
  note_read(from, start + k.method.size());
  return {start, start + k.method.size()};
}

void SymbolExtractor::visit_method_call(const Node& node, std::vector<Work>& work) {
  const auto& k = *node.kind.get_if<MethodCall>();
  const base::ByteSpan name_at = method_name_location(node);
  reference(k.method, SymbolKind::Subroutine, name_at);
  // `$obj->$method(...)` calls the method the scalar names: a use of `$method`.
  if (k.method.size() > 1 && k.method[0] == '$' && qualified_name_length(k.method, 1) == k.method.size() - 1 &&
      name_at.end - name_at.start == k.method.size() && name_at != node.location)
    reference(k.method.substr(1), SymbolKind::ScalarVariable, name_at);
  synthesize_event_loop_symbols(node);
  schedule_each(work, k.args);
  work.push_back(Work::visit(*k.object));
}

void SymbolExtractor::synthesize_event_loop_symbols(const Node& call) {
  const FrameworkContext* context = current_context();
  if (!context || !context->event_loop) return;
  const auto& k = *call.kind.get_if<MethodCall>();
  const auto names = collect_symbol_names(*k.object);
  const std::optional<std::string> receiver = names.empty() ? std::nullopt : std::optional(names.front());
  const EventLoopLibrary library = library_of(*context->event_loop);
  const std::string declaration = "framework=" + std::string(library.name);
  const auto has_symbol = [&](std::string_view name, auto&& matches) {
    read_table_ = true;
    const auto it = table_.symbols.find(name);
    return it != table_.symbols.end() && std::any_of(it->second.begin(), it->second.end(), matches);
  };

  if (receiver && receiver_names_library(*context->event_loop, library.name, *receiver) &&
      !has_symbol(*receiver, [&](const Symbol& s) { return s.kind == SymbolKind::Class && s.declaration == declaration; })) {
    add(Symbol{.name = *receiver, .qualified_name = *receiver, .kind = SymbolKind::Class, .location = k.object->location,
               .declaration = declaration, .documentation = "Synthetic " + std::string(library.name) + " class",
               .attributes = {declaration}});
  }

  const auto listed = [](const std::vector<std::string_view>& methods, std::string_view m) {
    return std::find(methods.begin(), methods.end(), m) != methods.end();
  };
  const bool qualifies = listed(library.instance_methods, k.method) ||
                         (receiver == library.name && listed(library.class_methods, k.method));
  if (!qualifies) return;
  const std::string api = "future_api=" + k.method;
  if (has_symbol(k.method, [&](const Symbol& s) {
        return s.kind == SymbolKind::Subroutine && s.declaration == declaration &&
               std::find(s.attributes.begin(), s.attributes.end(), api) != s.attributes.end();
      }))
    return;
  add(Symbol{.name = k.method, .qualified_name = qualify(library.name, k.method), .kind = SymbolKind::Subroutine,
             .location = call.location, .declaration = declaration,
             .documentation = "Synthetic " + std::string(library.name) + " API `" + k.method + "`",
             .attributes = {declaration, api}});
}

void SymbolExtractor::visit_catch(const Node& try_node, std::size_t index, std::vector<Work>& work) {
  const auto& k = *try_node.kind.get_if<Try>();
  if (index >= k.catch_blocks.size()) {
    if (k.finally_block) work.push_back(Work::visit(*k.finally_block));
    return;
  }
  const auto& [variable, block] = k.catch_blocks[index];
  const base::ByteSpan block_span = block.location;
  table_.push_scope(ScopeKind::Block, block_span.start, block_span.end);
  if (variable && variable->size() >= 2) {
    const auto kind = kind_for_sigil(std::string_view(*variable).substr(0, 1));
    const std::string_view name = std::string_view(*variable).substr(1);
    if (kind && name.find("::") == std::string_view::npos) {
      base::ByteSpan location{block_span.start, block_span.start};
      const std::string_view text = source_;
      const std::size_t end = block_span.start;
      const std::size_t begin = end >= 256 ? end - 256 : 0;
      if (end <= text.size()) note_read(begin, std::min(end + 1, text.size()));
      if (end > 0 && end <= text.size() && on_char_boundary(text, begin) && on_char_boundary(text, end)) {
        const std::string_view window = text.substr(begin, end - begin);
        if (const std::size_t word = window.rfind("catch"); word != std::string_view::npos) {
          const std::size_t after = word + 5;
          if (const std::size_t at = window.substr(after).rfind(*variable); at != std::string_view::npos)
            location = {begin + after + at, begin + after + at + variable->size()};
        }
      }
      add(Symbol{.name = std::string(name), .qualified_name = std::string(name), .kind = *kind, .location = location,
                 .declaration = "my", .documentation = "Exception variable bound by catch"});
    }
  }
  schedule(work, {Work::visit(block), Work::close(), Work::catch_clause(try_node, index + 1)});
}

void SymbolExtractor::upgrade_package_kinds() {
  for (const auto& [package, context] : framework_contexts_) {
    if (!context.object_system) continue;
    SymbolKind kind = SymbolKind::Class;
    switch (*context.object_system) {
    case ObjectSystem::MooRole:
    case ObjectSystem::MooseRole:
    case ObjectSystem::RoleTiny: kind = SymbolKind::Role; break;
    default: break;
    }
    const auto it = table_.symbols.find(std::string_view(package));
    if (it == table_.symbols.end()) continue;
    for (Symbol& symbol : it->second)
      if (symbol.kind == SymbolKind::Package) symbol.kind = kind;
  }
}

void SymbolExtractor::mark_catalyst_controller_package(std::string_view package) {
  framework_contexts_[std::string(package)].catalyst_controller = true;
}

} // namespace vandrel::semantic
