// The provider's fixed order of passes and its clean-up steps.
#include "ide/diagnostics/provider.hpp"

#include "base/text.hpp"
#include "ide/diagnostics/imported_variables.hpp"
#include "ide/diagnostics/messages.hpp"
#include "ide/diagnostics/node_index.hpp"
#include "ide/diagnostics/scope_lookup.hpp"
#include "ide/diagnostics/walker.hpp"
#include "lexer/data_section.hpp"
#include "base/white_space.hpp"
#include "parser/support/diagnostic_code.hpp"
#include "perl/heredoc_checks/heredoc_anti_pattern_detectors.hpp"
#include "perl/pragmas/pragma_tracker.hpp"
#include "semantic/scope/scope_analyzer.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>
#include <unordered_map>

namespace vandrel::ide::diagnostics {

namespace {

using PE = parser::ParseError;
using semantic::ScopeIssueKind;

constexpr std::string_view kUnknownAttributePrefix = "unknown subroutine attribute ':";

Diagnostic parse_error_record(const PE& error, std::string_view source) {
  Diagnostic d;
  switch (error.kind()) {
  case PE::Kind::UnexpectedEof: d.message = "Unexpected end of input"; break;
  case PE::Kind::UnexpectedToken: {
    const auto& t = *error.get_if<PE::UnexpectedToken>();
    const std::string found =
        t.found.empty() || t.found == "<EOF>" || t.found == "end of input" ? std::string("end of input")
                                                                            : "`" + t.found + "`";
    d.message = build_enhanced_message(t.expected, t.found, found);
    break;
  }
  case PE::Kind::SyntaxError: d.message = error.get_if<PE::SyntaxError>()->message; break;
  case PE::Kind::LexerError: d.message = error.get_if<PE::LexerError>()->message; break;
  default: d.message = error.display(); break;
  }
  // Every error sits where it was found; an unexpected end of input is one
  // byte past the text.
  const std::size_t n = source.size();
  if (error.is<PE::UnexpectedEof>()) d.range = {n, n + 1};
  else {
    const std::size_t start = std::min(error.location(), n);
    d.range = {start, start + 1};
  }
  d.severity = DiagnosticSeverity::Error;
  if (const auto* s = error.get_if<PE::SyntaxError>()) {
    const auto code = parser::DiagnosticCode::from_message(s->message);
    d.code = std::string(code ? code->as_str() : "PL002");
    // Findings on code perl accepts are warnings: a nested quantifier in a
    // pattern is a risk, not a syntax error.
    if ((code && *code == parser::DiagnosticCode::PL302) || error.is_nested_quantifier_note() ||
        (s->message.size() >= 31 && s->message.starts_with(kUnknownAttributePrefix)))
      d.severity = DiagnosticSeverity::Warning;
  } else if (error.is<PE::UnexpectedEof>()) d.code = "PL003";
  else d.code = "PL001";
  if (auto hint = build_parse_error_hint(error, "")) {
    d.related_information.push_back({"Suggestion: " + *hint, d.range});
    d.suggestion = std::move(hint);
  }
  return d;
}

struct ScopeCode {
  std::string_view code;
  DiagnosticSeverity severity;
  bool unnecessary;
};

// Error severity only for what perl rejects: an undeclared variable and a
// bareword under strict. A redeclaration or a repeated parameter is a
// "masks earlier declaration" warning to perl.
ScopeCode scope_code(ScopeIssueKind kind) {
  using S = DiagnosticSeverity;
  switch (kind) {
  case ScopeIssueKind::VariableShadowing: return {"PL104", S::Warning, false};
  case ScopeIssueKind::UnusedVariable: return {"PL102", S::Warning, true};
  case ScopeIssueKind::UndeclaredVariable: return {"PL103", S::Error, false};
  case ScopeIssueKind::VariableRedeclaration: return {"PL105", S::Warning, false};
  case ScopeIssueKind::DuplicateParameter: return {"PL106", S::Warning, false};
  case ScopeIssueKind::ParameterShadowsGlobal: return {"PL107", S::Warning, false};
  case ScopeIssueKind::UnusedParameter: return {"PL108", S::Warning, true};
  case ScopeIssueKind::UnquotedBareword: return {"PL109", S::Error, false};
  case ScopeIssueKind::UninitializedVariable: return {"PL110", S::Warning, false};
  case ScopeIssueKind::CaptureWithoutMatch: return {"PL112", S::Information, false};
  }
  return {"PL104", S::Warning, false};
}

namespace k = parser::kinds;

// Drops scope issues perl would not raise: the analyzer sees one file and
// no module, so a variable a `use` imports, one the symbol table finds
// declared around the use, or a qualified bareword (a sub of a module
// loaded at compile time) are not errors. This step only removes.
class ScopeIssueFilter {
public:
  ScopeIssueFilter(const NodeIndex& nodes, std::string_view source, const semantic::SymbolTable& table,
                   const ScopeFinder& scopes, const ProviderOptions& options)
      : nodes_(nodes), source_(source), table_(table), scopes_(scopes),
        imports_(nodes, options.module_file, options.file_path) {
    nodes.for_each<k::PhaseBlock>([this](const parser::Node& node) {
      if (const auto* phase = node.kind.get_if<k::PhaseBlock>();
          phase && phase->phase == "BEGIN" && phase->block && loads_xs(*phase->block))
        xs_loaded_at_ = std::min(xs_loaded_at_, node.location.end);
    });
  }

  bool keep(const semantic::ScopeIssue& issue) {
    using semantic::ScopeIssueKind;
    const std::string& name = issue.variable_name;
    // Past a BEGIN block that loads the file's XS part, any word may be a
    // constant or sub that part defined (`MGf_LOCAL` of Variable::Magic).
    if (issue.kind == ScopeIssueKind::UnquotedBareword)
      return name.find("::") == std::string::npos && name.find('\'') == std::string::npos &&
             issue.range.start < xs_loaded_at_ && !imports_.may_import_bareword(name);
    if (issue.kind == ScopeIssueKind::VariableRedeclaration) return redeclared_in_same_scope(issue);
    if (issue.kind == ScopeIssueKind::UninitializedVariable) {
      // A loop variable is set by its loop; one whose reference is taken
      // (`\my $v`, `\$v`) may be set through it.
      const std::vector<std::string>& loop_variables = loop_variables_of();
      if (std::find(loop_variables.begin(), loop_variables.end(), name) != loop_variables.end()) return false;
      return !text_holds_variable(source_, "\\my " + name) && !text_holds_variable(source_, "\\" + name);
    }
    if (issue.kind != ScopeIssueKind::UndeclaredVariable) return true;
    if (name.size() < 2) return true;
    auto kind = semantic::kind_for_sigil(name.substr(0, 1));
    // `$x[0]` and `$x{k}` name elements of @x and %x.
    if (name[0] == '$' && issue.range.end < source_.size()) {
      if (source_[issue.range.end] == '[') kind = semantic::SymbolKind::ArrayVariable;
      else if (source_[issue.range.end] == '{') kind = semantic::SymbolKind::HashVariable;
    }
    const std::string bare = name.substr(1);
    if (kind) {
      const semantic::ScopeId at = scopes_.at(issue.range.start);
      for (const semantic::Symbol* symbol : table_.find_symbol(bare, at, *kind))
        if (visible_at(*symbol, at, issue.range.start)) return false;
    }
    return !imports_.may_import(name, issue.range.start);
  }

private:
  // A `my`, `state` or `our` is visible only after its declaration and
  // only inside the block that holds it: a sub body compiled before `my $x`
  // cannot see it, and an `our` in another block does not reach here. Any
  // other symbol (a synthesised one, a `local`) is taken as the table gives it.
  bool visible_at(const semantic::Symbol& symbol, semantic::ScopeId at, std::size_t offset) const {
    const auto& declared = symbol.declaration;
    if (!declared || (*declared != "my" && *declared != "state" && *declared != "our")) return true;
    if (symbol.location.start >= offset) return false;
    for (std::optional<semantic::ScopeId> scope = at; scope;) {
      if (*scope == symbol.scope_id) return true;
      const auto it = table_.scopes.find(*scope);
      if (it == table_.scopes.end()) break;
      scope = it->second.parent;
    }
    return false;
  }

  // Perl warns "masks earlier declaration in same scope" only when the
  // symbol table holds an earlier declaration of the name in the very
  // scope of this one (a `my` in an `if` or `while` condition belongs to
  // that statement alone).
  bool redeclared_in_same_scope(const semantic::ScopeIssue& issue) const {
    const std::string& name = issue.variable_name;
    if (name.size() < 2) return true;
    const auto kind = semantic::kind_for_sigil(name.substr(0, 1));
    auto it = table_.symbols.find(std::string_view(name).substr(1));
    if (!kind || it == table_.symbols.end()) return true;
    const semantic::Symbol* here = nullptr;
    for (const auto& symbol : it->second)
      if (symbol.kind == *kind && symbol.location.start <= issue.range.start && issue.range.start < symbol.location.end)
        here = &symbol;
    // A `my` in an `if` or `while` condition belongs to that statement.
    const auto in_condition = [&conditions = conditions()](std::size_t offset) {
      return std::any_of(conditions.begin(), conditions.end(),
                         [offset](const base::ByteSpan& c) { return c.start <= offset && offset < c.end; });
    };
    if (in_condition(issue.range.start)) return false;
    if (!here) return true;
    bool earlier = false;
    for (const auto& symbol : it->second) {
      if (&symbol == here || symbol.kind != *kind || symbol.location.start >= here->location.start) continue;
      if (!in_condition(symbol.location.start)) earlier = true;
    }
    return earlier;
  }

  // A call that loads compiled code: `XSLoader::load(...)`, `bootstrap Foo`.
  static bool loads_xs(const parser::Node& block) {
    bool found = false;
    walk_node(block, [&found](const parser::Node& node) {
      if (const auto* f = node.kind.get_if<k::FunctionCall>())
        found = found || f->name == "XSLoader::load" || f->name == "bootstrap" || f->name == "DynaLoader::bootstrap";
      else if (const auto* m = node.kind.get_if<k::MethodCall>()) found = found || m->method == "bootstrap";
      else if (const auto* i = node.kind.get_if<k::IndirectCall>()) found = found || i->method == "bootstrap";
    });
    return found;
  }

  // The conditions of the tree's ifs and whiles, and its loop variables,
  // read at the first issue that asks: every sub of a module may hold a
  // loop, and most issues ask neither.
  const std::vector<base::ByteSpan>& conditions() const {
    if (!conditions_) {
      conditions_.emplace();
      nodes_.for_each<k::If, k::While>([this](const parser::Node& node) {
        if (const auto* i = node.kind.get_if<k::If>()) {
          if (i->condition) conditions_->push_back(i->condition->location);
          for (const auto& [c, block] : i->elsif_branches) conditions_->push_back(c.location);
        } else if (const auto* w = node.kind.get_if<k::While>(); w && w->condition) {
          conditions_->push_back(w->condition->location);
        }
      });
    }
    return *conditions_;
  }
  const std::vector<std::string>& loop_variables_of() {
    if (!loop_variables_) {
      loop_variables_.emplace();
      nodes_.for_each<k::Foreach>([this](const parser::Node& node) {
        if (const auto* loop = node.kind.get_if<k::Foreach>(); loop && loop->variable) {
          if (const auto* v = loop->variable->kind.get_if<k::Variable>()) loop_variables_->push_back(v->sigil + v->name);
        }
      });
    }
    return *loop_variables_;
  }

  const NodeIndex& nodes_;
  std::string_view source_;
  const semantic::SymbolTable& table_;
  const ScopeFinder& scopes_;
  ImportedVariables imports_;
  std::size_t xs_loaded_at_ = std::string_view::npos;
  mutable std::optional<std::vector<base::ByteSpan>> conditions_;
  std::optional<std::vector<std::string>> loop_variables_;
};

// `make_filter()` makes the local filter, at the first issue: it reads
// the loops, conditions and imports of the whole tree, and most runs have
// no issue to ask it of.
template <class MakeFilter>
void append_scope_issues(const std::vector<semantic::ScopeIssue>& issues, MakeFilter&& make_filter,
                         const ProviderOptions& options, DiagnosticList& out) {
  std::optional<ScopeIssueFilter> filter;
  // Made at the first issue the local filter keeps: its making reads the
  // whole fact shard, and most runs keep none.
  std::optional<SemanticScopeFilter> semantic;
  for (const auto& issue : issues) {
    if (!filter) make_filter(filter);
    if (!filter->keep(issue)) continue;
    std::vector<DiagnosticRelatedInfo> notes;
    if (options.semantic && !semantic) semantic.emplace(*options.semantic);
    if (semantic) {
      auto passed = semantic->pass(issue);
      if (!passed) continue;
      notes = std::move(*passed);
    }
    Diagnostic d = scope_issue_diagnostic(issue);
    for (auto& note : notes) d.related_information.push_back(std::move(note));
    out.push_back(std::move(d));
  }
}

// Whether `offset` lies in POD (a line starting "=word" up to the line
// after "=cut") or after the code part (`__END__`, `__DATA__`): the heredoc
// detectors read the raw text, and `C<< $x >>` there is no heredoc.
class NonCodeRegions {
public:
  explicit NonCodeRegions(std::string_view text) : code_end_(lexer::code_slice(text).size()) {
    std::size_t line = 0;
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t pod_start = kNone;
    while (line < text.size()) {
      std::size_t next = text.find('\n', line);
      next = next == std::string_view::npos ? text.size() : next + 1;
      const std::string_view l = text.substr(line, next - line);
      if (l.size() >= 2 && l[0] == '=' && std::isalpha(static_cast<unsigned char>(l[1]))) {
        if (pod_start == kNone) pod_start = line;
        if (l.starts_with("=cut")) {
          pods_.push_back({pod_start, next});
          pod_start = kNone;
        }
      }
      line = next;
    }
    if (pod_start != kNone) pods_.push_back({pod_start, text.size()});
  }
  bool contains(std::size_t offset) const {
    if (offset >= code_end_) return true;
    return std::any_of(pods_.begin(), pods_.end(), [offset](const base::ByteSpan& p) { return p.contains(offset); });
  }

private:
  std::size_t code_end_;
  std::vector<base::ByteSpan> pods_;
};

// A source filter or a BEGIN-time heredoc is something perl runs, not
// something it rejects: both are warnings.
// The bodies of the tree's heredocs, in text order: text there is a
// string's, whatever it looks like (a generated module kept in one heredoc
// holds BEGIN blocks and heredocs of its own).
std::vector<base::ByteSpan> heredoc_bodies(const NodeIndex& nodes) {
  std::vector<base::ByteSpan> out;
  nodes.for_each<parser::kinds::Heredoc>([&out](const parser::Node& node) {
    if (const auto* h = node.kind.get_if<parser::kinds::Heredoc>(); h && h->body_span) out.push_back(*h->body_span);
  });
  std::sort(out.begin(), out.end(), [](const base::ByteSpan& a, const base::ByteSpan& b) { return a.start < b.start; });
  return out;
}

bool inside_any(const std::vector<base::ByteSpan>& spans, std::size_t offset) {
  auto it = std::upper_bound(spans.begin(), spans.end(), offset,
                             [](std::size_t at, const base::ByteSpan& s) { return at < s.start; });
  // Bodies do not nest, so only the last one starting at or before `offset` can hold it.
  return it != spans.begin() && std::prev(it)->contains(offset);
}

void append_heredoc_antipatterns(const NodeIndex& nodes, std::string_view source, const TextWords* words,
                                 DiagnosticList& out) {
  namespace hp = perl::heredoc_anti_patterns;
  // Each detector masks and searches the whole text; run only those whose
  // pattern can match at all (every one but the source filter's needs a
  // "<<", and each its own keyword).
  const auto holds = [source, words](TextWord word) { return text_holds_word(words, source, word); };
  std::vector<std::unique_ptr<hp::PatternDetector>> detectors;
  const bool heredoc = holds(TextWord::HeredocStart);
  if (heredoc) {
    if (holds(TextWord::Format)) detectors.push_back(std::make_unique<hp::FormatHeredocDetector>());
    if (holds(TextWord::Begin)) detectors.push_back(std::make_unique<hp::BeginTimeHeredocDetector>());
    detectors.push_back(std::make_unique<hp::DynamicDelimiterDetector>());
  }
  if (holds(TextWord::SourceFilter)) detectors.push_back(std::make_unique<hp::SourceFilterDetector>());
  if (heredoc) {
    if (holds(TextWord::RegexCode)) detectors.push_back(std::make_unique<hp::RegexHeredocDetector>());
    if (holds(TextWord::Eval)) detectors.push_back(std::make_unique<hp::EvalHeredocDetector>());
    if (holds(TextWord::Tie) && holds(TextWord::Print)) detectors.push_back(std::make_unique<hp::TiedHandleDetector>());
  }
  if (detectors.empty()) return;
  const hp::AntiPatternDetector detector(std::move(detectors));
  static constexpr std::string_view kCodes[] = {"PL800", "PL801", "PL802", "PL803", "PL804", "PL805", "PL806"};
  static constexpr DiagnosticSeverity kSeverities[] = {
      DiagnosticSeverity::Warning, DiagnosticSeverity::Warning, DiagnosticSeverity::Warning,
      DiagnosticSeverity::Warning, DiagnosticSeverity::Warning, DiagnosticSeverity::Warning,
      DiagnosticSeverity::Information};
  const NonCodeRegions non_code(source);
  auto findings = detector.detect_all(source);
  if (findings.empty()) return;
  const std::vector<base::ByteSpan> bodies = heredoc_bodies(nodes);
  for (auto& finding : findings) {
    const std::size_t kind = finding.pattern.value.index();
    const std::size_t offset = std::min(finding.pattern.location().offset, source.size());
    if (non_code.contains(offset) || inside_any(bodies, offset)) continue;
    // `<<` before a variable or nothing is a left shift to perl, never a
    // heredoc.
    if (const auto* dynamic = std::get_if<hp::AntiPattern::DynamicDelimiter>(&finding.pattern.value)) {
      std::string_view e = base::trim(dynamic->expression, base::unicode_white_space);
      if (e.starts_with("<<")) e = base::trim(e.substr(2), base::unicode_white_space);
      if (e.empty() || e.front() == '$') continue;
    }
    Diagnostic d = make_diagnostic({offset, std::min(offset + 1, source.size())}, kSeverities[kind], kCodes[kind],
                                   std::move(finding.message), std::move(finding.suggested_fix));
    out.push_back(std::move(d));
  }
}

// A one-byte range at a multi-byte character covers the whole character:
// no range cuts a UTF-8 sequence. One byte past the text (an unexpected end
// of input) stays as it is.
std::size_t snap_back(std::string_view text, std::size_t offset) {
  while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
  return offset;
}
std::size_t snap_forward(std::string_view text, std::size_t offset) {
  while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
  return offset;
}
void snap_range(base::ByteSpan& range, std::string_view text) {
  range.start = snap_back(text, range.start);
  range.end = std::max(range.start, snap_forward(text, range.end));
}
void snap_to_characters(DiagnosticList& list, std::string_view text) {
  for (auto& d : list) {
    snap_range(d.range, text);
    for (auto& note : d.related_information) snap_range(note.range, text);
  }
}

bool is_parse_error_record(const Diagnostic& d) {
  return d.severity == DiagnosticSeverity::Error && d.code &&
         (*d.code == "PL001" || *d.code == "PL002" || *d.code == "PL003");
}

} // namespace

Diagnostic scope_issue_diagnostic(const semantic::ScopeIssue& issue) {
  const ScopeCode c = scope_code(issue.kind);
  Diagnostic d = make_diagnostic(issue.range, c.severity, c.code, build_enhanced_scope_message(issue),
                                 build_scope_suggestion(issue));
  d.related_information = build_scope_related_info(issue);
  if (c.unnecessary) d.tags.push_back(DiagnosticTag::Unnecessary);
  return d;
}

DiagnosticList parse_error_records(const std::vector<parser::ParseError>& errors, std::string_view source) {
  DiagnosticList out;
  out.reserve(errors.size());
  for (const auto& error : errors) out.push_back(parse_error_record(error, source));
  return out;
}

void suppress_unused_imports_for_missing_modules(DiagnosticList& list) {
  std::vector<base::ByteSpan> missing;
  for (const auto& d : list)
    if (d.code && *d.code == "PL701") missing.push_back(d.range);
  if (missing.empty()) return;
  std::erase_if(list, [&missing](const Diagnostic& d) {
    return d.code && *d.code == "PL700" && std::find(missing.begin(), missing.end(), d.range) != missing.end();
  });
}

void deduplicate_diagnostics(DiagnosticList& list) {
  const auto key = [](const Diagnostic& d) {
    const std::string_view code = d.code ? std::string_view(*d.code) : std::string_view();
    return std::make_tuple(d.range.start, d.range.end, static_cast<int>(d.severity), d.code.has_value(), code,
                           std::string_view(d.message));
  };
  // Sorted and filtered as indices, so each record moves once: a generated
  // file can have tens of thousands.
  std::vector<std::size_t> order(list.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return key(list[a]) < key(list[b]); });
  std::vector<std::size_t> errors;
  std::vector<std::size_t> rest;
  const Diagnostic* previous = nullptr;
  for (const std::size_t i : order) {
    const Diagnostic& d = list[i];
    if (previous && key(*previous) == key(d)) continue;
    previous = &d;
    (is_parse_error_record(d) ? errors : rest).push_back(i);
  }
  // Parse errors first (in position order, as the sort left them), at most
  // one per 10 bytes, then the rest.
  DiagnosticList out;
  out.reserve(errors.size() + rest.size());
  for (const std::size_t i : errors) {
    if (!out.empty() && list[i].range.start <= out.back().range.start + 10) continue;
    out.push_back(std::move(list[i]));
  }
  for (const std::size_t i : rest) out.push_back(std::move(list[i]));
  list = std::move(out);
}

DiagnosticList DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(
    const parser::Node& root, const std::vector<parser::ParseError>& errors, std::string_view source,
    const ProviderOptions& options) {
  DiagnosticList out = parse_error_records(errors, source);
  // One walk of the tree for every whole-file pass below.
  std::optional<NodeIndex> own_nodes;
  const NodeIndex& nodes = options.nodes ? *options.nodes : own_nodes.emplace(root);
  // With the document's memo, the pragma map of the last version serves
  // while the statements holding a `use` or `no` are those it had.
  std::vector<std::uint64_t> keys;
  if (options.scope_memo && options.statements) {
    keys.reserve(options.statements->size());
    for (const auto& s : *options.statements) keys.push_back(s.key);
  }
  const perl::PragmaMap pragmas = options.scope_memo && options.statements
                                      ? options.scope_memo->pragma_map(root, keys, &holds_directive)
                                      : perl::PragmaTracker::build(root);
  // One symbol table per run, shared by the scope filter and the lints.
  std::optional<semantic::SymbolTable> own_table;
  const semantic::SymbolTable& table =
      options.symbol_table ? *options.symbol_table : own_table.emplace(semantic::extract_symbols(source, root));
  const ScopeFinder scopes(table);
  std::vector<semantic::ScopeIssue> issues;
  if (options.scope_memo && options.statements) {
    issues = semantic::ScopeAnalyzer{}.analyze(root, source, pragmas, *options.scope_memo, keys);
  } else {
    issues = semantic::ScopeAnalyzer{}.analyze(root, source, pragmas);
  }
  append_scope_issues(
      issues, [&](std::optional<ScopeIssueFilter>& filter) { filter.emplace(nodes, source, table, scopes, options); },
      options, out);
  if (options.scope_issues_out) *options.scope_issues_out = std::move(issues);
  append_heredoc_antipatterns(nodes, source, options.words, out);
  const std::size_t pragma_lints = out.size();
  check_strict_warnings(nodes, pragmas, out);
  if (options.pragma_lint_codes_out) {
    options.pragma_lint_codes_out->clear();
    for (std::size_t i = pragma_lints; i < out.size(); ++i)
      if (out[i].code) options.pragma_lint_codes_out->push_back(*out[i].code);
  }
  // The lints that judge each node by itself, statement by statement when
  // the caller keeps what earlier runs found; appended below where a walk
  // of the whole tree would have put them.
  DiagnosticList deprecated;
  DiagnosticList formats;
  DiagnosticList hash_keys;
  // Security findings carry one fact from statement to statement: a
  // lexical `%SIG` declared earlier. A statement walked with it set, or
  // that sets it, is never taken as clean.
  DiagnosticList security;
  // Stale `$@` reads carry what earlier statements evaluated: the statement
  // right after an eval or try, or one holding it, is never kept.
  DiagnosticList eval_flow;
  const bool program = root.kind.is<parser::kinds::Program>();
  const bool by_statement = options.statements && program;
  if (by_statement) {
    bool shadowed = false;
    EvalFlow flow;
    for_each_unclean_statement(
        *options.statements, options.clean_statements, "PL500 PL405 PL408 PL6xx PL407",
        [&](const parser::Node& statement) {
          const std::size_t before = deprecated.size() + formats.size() + hash_keys.size() + security.size();
          const bool shadowed_before = shadowed;
          check_deprecated_constructs(statement, deprecated);
          check_format_strings(statement, formats);
          check_duplicate_hash_keys(statement, source, hash_keys);
          check_security_statement(statement, shadowed, security);
          const bool eval_kept = check_eval_error_flow_statement(statement, flow, eval_flow);
          return shadowed_before || shadowed || eval_kept ||
                 deprecated.size() + formats.size() + hash_keys.size() + security.size() != before;
        },
        [&] { return shadowed || flow.right_after_eval; });
  } else {
    check_deprecated_constructs(root, deprecated);
    check_format_strings(root, formats);
    check_duplicate_hash_keys(root, source, hash_keys);
    check_security(root, security);
  }
  std::move(deprecated.begin(), deprecated.end(), std::back_inserter(out));
  // The keys and the index are of one tree: its top-level statements.
  const bool keyed_nodes = by_statement;
  check_comparisons_and_conditions(nodes, table, scopes, keyed_nodes ? options.statements : nullptr,
                                   keyed_nodes ? options.clean_comparisons : nullptr, out);
  std::move(formats.begin(), formats.end(), std::back_inserter(out));
  check_missing_package_declaration(root, source, options.file_path, out);
  // A duplicate needs two package statements; the index counts them
  // without a scan of the text.
  if (nodes.count<parser::kinds::Package>() >= 2) check_duplicate_package(nodes, out);
  if (keyed_nodes && options.duplicate_subs)
    check_duplicate_subroutine(nodes, *options.statements, *options.duplicate_subs, out);
  else
    check_duplicate_subroutine(nodes, out);
  // Passes that can only report what the text spells are skipped where it
  // does not: a role is consumed by `with`, and a native library is looked
  // for by `find_lib` or `check_lib_or_exit`; goto labels need a goto.
  const auto holds = [&](TextWord word) { return text_holds_word(options.words, source, word); };
  if (holds(TextWord::With)) check_role_conflicts(root, table, out);
  if (nodes.holds<parser::kinds::Goto>()) check_goto_labels(nodes, table, out);
  check_loop_labels(nodes, table, keyed_nodes ? options.statements : nullptr,
                    keyed_nodes ? options.clean_loop_labels : nullptr, out);
  std::move(security.begin(), security.end(), std::back_inserter(out));
  if (holds(TextWord::FindLib) || holds(TextWord::CheckLib))
    check_native_libraries(root, options.workspace_folders, options.directory_listings, out);
  if (by_statement) std::move(eval_flow.begin(), eval_flow.end(), std::back_inserter(out));
  else check_eval_error_flow(root, out);
  check_unused_imports(nodes, source, options.module_file, out);
  check_pod_coverage(nodes, source, out, options.words);
  check_version_compat(root, source, pragmas, out);
  const std::size_t unreachable = out.size();
  if (by_statement && options.clean_unreachable)
    check_unreachable_code(nodes, *options.statements, *options.clean_unreachable, out);
  else
    check_unreachable_code(nodes, out);
  if (options.unreachable_code_out)
    options.unreachable_code_out->assign(out.begin() + static_cast<std::ptrdiff_t>(unreachable), out.end());
  std::move(hash_keys.begin(), hash_keys.end(), std::back_inserter(out));
  if (options.module_resolver)
    check_missing_modules(nodes, options.module_resolver, options.include_paths, options.labelled_include_paths, out);
  suppress_unused_imports_for_missing_modules(out);
  snap_to_characters(out, source);
  deduplicate_diagnostics(out);
  return out;
}

} // namespace vandrel::ide::diagnostics
