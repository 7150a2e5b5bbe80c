// Code actions of one open document: its diagnostics recomputed for this
// version, joined with the editor's, every producer run over them, and the
// answer placed in protocol positions on the same snapshot.
#include "server/core.hpp"
#include "server/features/code_actions.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <unordered_map>

#include "base/line_starts_cache.hpp"
#include "base/uri.hpp"
#include "base/utf8.hpp"
#include "config/store/config_store.hpp"
#include "ide/code_actions/provider.hpp"
#include "ide/code_actions/quick_fixes.hpp"
#include "ide/code_actions/text_scan.hpp"
#include "semantic/scope/scope_issue.hpp"

namespace vandrel::server {

namespace code_actions_detail {

namespace ca = ide::code_actions;
namespace dx = ide::diagnostics;

// Byte offsets and protocol positions of one document.
class Placer {
 public:
  explicit Placer(const documents::DocumentSnapshot& doc) : doc_(doc) {}
  base::WirePosition position(std::size_t offset) const {
    const auto p = doc_.line_starts.offset_to_position(doc_.text, std::min(offset, doc_.text.size()));
    return {p.line, p.column};
  }
  base::WireRange range(std::size_t start, std::size_t end) const { return {position(start), position(end)}; }
  std::size_t offset(const base::WirePosition& p) const {
    return doc_.line_starts.position_to_offset(doc_.text, p.line, p.character);
  }
  std::vector<PlacedEdit> edits(const std::vector<ca::TextEdit>& edits) const {
    std::vector<PlacedEdit> out;
    for (const auto& e : edits) out.push_back({range(e.start, e.end), e.new_text});
    return out;
  }
  PlacedDiagnostic diagnostic(const dx::Diagnostic& d) const {
    std::string message = d.message;
    if (d.suggestion) message += "\nSuggestion: " + *d.suggestion;
    return {range(d.range.start, d.range.end), static_cast<int>(d.severity), d.code.value_or(""), std::move(message)};
  }

 private:
  const documents::DocumentSnapshot& doc_;
};

// The editor's diagnostic in bytes, its range put in order.
dx::Diagnostic editor_diagnostic(const EditorDiagnostic& d, const Placer& placer) {
  dx::Diagnostic out;
  out.range = {placer.offset(d.range.start), placer.offset(d.range.end)};
  if (out.range.end < out.range.start) std::swap(out.range.start, out.range.end);
  out.code = d.code;
  out.message = d.message;
  out.severity = d.severity;
  return out;
}

PlacedCodeAction placed_action(const ca::CodeAction& a, const Placer& placer) {
  PlacedCodeAction out{a.title, a.kind, placer.edits(a.edits), a.is_preferred, {}, std::nullopt};
  if (!a.diagnostics.empty() && a.diagnostic_range)
    out.answers = a.diagnostics.front() + "|" + std::to_string(a.diagnostic_range->first) + "-" +
                  std::to_string(a.diagnostic_range->second);
  else if (!a.diagnostics.empty() && a.kind == ca::CodeActionKind::QuickFix)
    out.answers = a.diagnostics.front();
  return out;
}

bool touches(const dx::Diagnostic& d, std::size_t start, std::size_t end) {
  if (start == end) return d.range.start <= start && start <= d.range.end;
  return d.range.start < end && start < d.range.end;
}

// What code actions make from a whole tree, for the trees asked about
// last: an editor asks on every cursor move, and a 10,000-line file would
// write its 900 generated tests, or parse and analyse itself under strict,
// again each time. Keyed by the tree itself (a weak reference: a freed tree
// matches nothing); the lock is held for the look-up and the store, never
// while a value is made.
template <class T> class TreeMemo {
 public:
  template <class Make> std::shared_ptr<const T> get(const documents::SharedTree& tree, Make&& make) {
    {
      std::lock_guard lock(mutex_);
      for (const auto& e : entries_)
        if (e.tree.lock() == tree) return e.value;
    }
    auto made = std::make_shared<const T>(make());
    std::lock_guard lock(mutex_);
    entries_[next_] = {tree, made};
    next_ = (next_ + 1) % entries_.size();
    return made;
  }

 private:
  struct Entry {
    std::weak_ptr<const parser::Node> tree;
    std::shared_ptr<const T> value;
  };
  std::mutex mutex_;
  std::array<Entry, 8> entries_;
  std::size_t next_ = 0;
};

std::shared_ptr<const std::vector<ca::TestTarget>> test_targets_of(const documents::SharedTree& tree) {
  static TreeMemo<std::vector<ca::TestTarget>> memo;
  return memo.get(tree, [&] { return ca::test_targets(*tree); });
}

// Whether the tree's text would compile under strict (the text is the one
// the tree was parsed from).
bool compiles_under_strict_of(const documents::SharedTree& tree, std::string_view text) {
  static TreeMemo<bool> memo;
  return *memo.get(tree, [&] { return ca::compiles_under_strict(text); });
}

// Whether the document's file is stored as UTF-8 (or is no file, or not
// one to read here). An editor decodes a file in another encoding, Latin-1
// say, and writes it back so: `use utf8` would then have perl misread its
// bytes, or reject them. Known once per tree; the file is read only for a
// text that is not all ASCII.
bool stored_as_utf8_of(const documents::SharedTree& tree, const std::string& uri, std::string_view text) {
  static TreeMemo<bool> memo;
  return *memo.get(tree, [&] {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      return true;
    constexpr std::uintmax_t kLargest = 64u << 20;
    const auto path = base::uri_to_fs_path(uri);
    std::error_code ec;
    // Never a pipe or a device: reading one could block or never end.
    if (!path || !std::filesystem::is_regular_file(*path, ec)) return true;
    const std::uintmax_t size = std::filesystem::file_size(*path, ec);
    if (ec || size > kLargest) return true;
    std::ifstream in(*path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return true;
    return base::is_valid_utf8(bytes);
  });
}

// The pragma line `line` inserted where the request's pragma fixes put it.
PlacedEdit pragma_edit(const documents::DocumentSnapshot& doc, const std::string& line) {
  const auto place = ca::pragma_place(doc.text, doc.ast.get());
  const Placer placer(doc);
  return {placer.range(place.offset, place.offset), (place.needs_line_break ? "\n" : "") + line + "\n"};
}

} // namespace code_actions_detail

using namespace code_actions_detail;

std::optional<CodeActionAnswer> Core::code_actions(const CodeActionQuery& query) {
  const documents::SharedSnapshot doc = snapshot(query.uri);
  if (!doc) return std::nullopt;
  CodeActionAnswer out;
  out.version = doc->version;
  if (!doc->ast) {
    // Without a tree only what the text shows: warnings may be turned on;
    // whether the file would still compile under strict is not known.
    if (doc->text.find("use warnings") == std::string::npos)
      out.actions.push_back(
          {"Add use warnings;", ca::CodeActionKind::QuickFix, {pragma_edit(*doc, "use warnings;")}, false, {}, std::nullopt});
    return out;
  }
  const Placer placer(*doc);
  std::size_t start = placer.offset(query.range.start), end = placer.offset(query.range.end);
  if (end < start) std::swap(start, end);
  // The symbol table built in the background for this very tree, when it
  // is ready, and the scope analysis the diagnostics make on the way: the
  // critic's fixes read both instead of making them again.
  const std::shared_ptr<const DocumentSemantics> semantics = document_semantics(query.uri);
  const semantic::SymbolTable* table = semantics && semantics->tree == doc->ast ? &semantics->table : nullptr;
  std::vector<semantic::ScopeIssue> scope_issues;
  // Only what the range touches is answered, and the missing pragmas,
  // which are the whole file's: a large file's hundreds of other findings
  // are not copied on every cursor move.
  const auto answered = [&](const dx::Diagnostic& d) {
    return ca::diagnostic_touches(d.range.start, d.range.end, start, end) || d.code == "PL100" || d.code == "PL101";
  };
  dx::DiagnosticList diagnostics = code_action_diagnostics(query.uri, *doc, &scope_issues, table, answered);
  for (const auto& d : query.diagnostics) {
    dx::Diagnostic given = editor_diagnostic(d, placer);
    if (answered(given)) diagnostics.push_back(std::move(given));
  }

  ca::CodeActionInputs in;
  in.text = doc->text;
  in.root = doc->ast.get();
  in.start = std::min(start, doc->text.size());
  in.end = std::min(std::max(end, in.start), doc->text.size());
  for (const auto& d : diagnostics) in.diagnostics.push_back({d.range.start, d.range.end, d.code, d.message});
  in.scope_issues = &scope_issues;
  in.symbols = table;
  const auto tests = test_targets_of(doc->ast);
  in.tests = tests.get();
  if (std::any_of(diagnostics.begin(), diagnostics.end(), [](const dx::Diagnostic& d) { return d.code == "PL100"; }))
    in.compiles_under_strict = compiles_under_strict_of(doc->ast, doc->text);
  in.utf8_source = stored_as_utf8_of(doc->ast, query.uri, doc->text);
  ca::CodeActionSet found = ca::collect_code_actions(in);

  for (const auto& d : diagnostics)
    if (d.code && (*d.code == "PL701" || *d.code == "PL109") && touches(d, start, end))
      out.explained.push_back(placer.diagnostic(d));
  for (const auto& a : found.pragma) out.actions.push_back(placed_action(a, placer));
  // The server's quick fixes and the critic's carry the diagnostic they answer.
  for (const auto* list : {&found.server, &found.critic}) {
    for (const auto& a : *list) {
      PlacedCodeAction placed = placed_action(a, placer);
      if (a.diagnostic_range && a.diagnostic_code) {
        const auto it = std::find_if(diagnostics.begin(), diagnostics.end(), [&](const dx::Diagnostic& d) {
          return d.code == a.diagnostic_code && d.range.start == a.diagnostic_range->first &&
                 d.range.end == a.diagnostic_range->second;
        });
        if (it != diagnostics.end()) placed.diagnostic = placer.diagnostic(*it);
      }
      out.actions.push_back(std::move(placed));
    }
  }
  for (const auto& a : found.core) out.actions.push_back(placed_action(a, placer));
  for (const auto& a : found.refactorings) out.actions.push_back(placed_action(a, placer));
  out.tests = tests;
  out.document_key = code_action_document_key(query.uri);
  return out;
}

namespace {

// The numbers given, both ways, the oldest forgotten first past the bound.
struct DocumentKeys {
  static constexpr std::size_t kKept = 4096;
  std::mutex mutex;
  std::unordered_map<std::string, std::uint32_t> by_uri;
  std::map<std::uint32_t, std::string> by_key;
  std::uint32_t next = 1;
};

DocumentKeys& document_keys() {
  static DocumentKeys keys;
  return keys;
}

} // namespace

std::uint32_t code_action_document_key(const std::string& uri) {
  DocumentKeys& keys = document_keys();
  std::lock_guard lock(keys.mutex);
  if (const auto it = keys.by_uri.find(uri); it != keys.by_uri.end()) return it->second;
  if (keys.by_key.size() >= DocumentKeys::kKept) {
    keys.by_uri.erase(keys.by_key.begin()->second);
    keys.by_key.erase(keys.by_key.begin());
  }
  const std::uint32_t key = keys.next++;
  keys.by_uri.emplace(uri, key);
  keys.by_key.emplace(key, uri);
  return key;
}

std::optional<std::string> code_action_document_uri(std::uint32_t key) {
  DocumentKeys& keys = document_keys();
  std::lock_guard lock(keys.mutex);
  const auto it = keys.by_key.find(key);
  if (it == keys.by_key.end()) return std::nullopt;
  return it->second;
}

std::optional<ide::code_actions::TestTarget> generated_test(const Core& core, const std::string& uri,
                                                            const std::string& name) {
  const documents::SharedSnapshot doc = core.snapshot(uri);
  if (!doc || !doc->ast) return std::nullopt;
  const auto tests = test_targets_of(doc->ast);
  const auto it = std::find_if(tests->begin(), tests->end(), [&](const ca::TestTarget& t) { return t.name == name; });
  if (it == tests->end()) return std::nullopt;
  return *it;
}

std::shared_ptr<const std::string> generated_tests_text(const std::shared_ptr<const std::vector<ca::TestTarget>>& tests,
                                                        const std::string& uri, int form,
                                                        const std::function<std::string()>& write) {
  struct Entry {
    std::weak_ptr<const std::vector<ca::TestTarget>> tests;
    std::string uri;
    int form = 0;
    std::shared_ptr<const std::string> text;
  };
  static std::mutex mutex;
  static std::array<Entry, 8> entries;
  static std::size_t next = 0;
  if (!tests) return std::make_shared<const std::string>();
  {
    std::lock_guard lock(mutex);
    for (const auto& e : entries)
      if (e.tests.lock() == tests && e.uri == uri && e.form == form) return e.text;
  }
  auto text = std::make_shared<const std::string>(write());
  std::shared_ptr<const std::string> dropped;
  std::lock_guard lock(mutex);
  dropped = std::move(entries[next].text);
  entries[next] = {tests, uri, form, text};
  next = (next + 1) % entries.size();
  return text;
}

std::optional<PlacedEdit> Core::pragma_insertion(const std::string& uri, const std::string& pragma) {
  const documents::SharedSnapshot doc = snapshot(uri);
  if (!doc) return std::nullopt;
  return pragma_edit(*doc, pragma);
}

base::Result<std::string, std::string> generated_test_uri(const Core& core, const std::string& uri,
                                                          const std::string& stem) {
  const auto file = base::uri_to_fs_path(uri);
  if (!file) return base::Err(std::string("Invalid argument: uri is not a file"));
  std::optional<std::filesystem::path> root;
  for (const auto& folder : core.config()->workspace_folder_uris()) {
    const auto path = base::uri_to_fs_path(folder);
    if (!path) continue;
    const auto rel = file->lexically_relative(*path);
    if (rel.empty() || rel.native().starts_with("..")) continue;
    if (!root || path->native().size() > root->native().size()) root = *path;
  }
  if (!root) return base::Err(std::string("the document is in no workspace folder"));
  const std::filesystem::path target = *root / "t" / (stem + ".t");
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) return base::Err(target.string() + " exists already");
  const auto target_uri = base::absolute_path_to_file_url(target);
  if (!target_uri) return base::Err(std::string("the test file has no URI"));
  return *target_uri;
}

} // namespace vandrel::server
