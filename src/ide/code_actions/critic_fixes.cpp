// The native critic's fixes as quick fixes (see critic_fixes.hpp).
#include "ide/code_actions/critic_fixes.hpp"

#include "ide/code_actions/quick_fixes.hpp"
#include "ide/code_actions/text_scan.hpp"
#include "ide/critic/native_registry.hpp"
#include "lexer/perl_lexer.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace vandrel::ide::code_actions {

namespace {

// A rule whose fix keeps the program's meaning, and the lint that reports
// the same fact at the same place.
struct CriticRoute {
  std::string_view rule;
  std::string_view lint;
};
constexpr std::array<CriticRoute, 11> kRoutes = {{
    {"native.common.unreachable_code", "PL406"},
    {"native.variables.unused_lexical", "PL102"},
    {"native.variables.undeclared", "PL103"},
    {"native.variables.shadowed_lexical", "PL104"},
    {"native.variables.duplicate_lexical", "PL105"},
    {"native.variables.duplicate_parameter", "PL106"},
    {"native.variables.parameter_shadows_global", "PL107"},
    {"native.variables.unused_parameter", "PL108"},
    {"native.io.two_arg_open", "PL401"},
    {"native.common.assignment_in_condition", "PL403"},
    {"native.common.deprecated_defined", "PL500"},
}};

const CriticRoute* route_of(std::string_view code) {
  for (const auto& r : kRoutes)
    if (r.rule == code || r.lint == code) return &r;
  return nullptr;
}

// Whether the finding starting at `at` is the fact `d` states.
bool answers(const QuickFixDiagnostic& d, std::string_view rule, std::size_t at) {
  if (!d.code) return false;
  if (*d.code == rule) return true;
  const CriticRoute* r = route_of(*d.code);
  return r && r->rule == rule && *d.code == r->lint && d.start <= at && (at < d.end || at == d.start);
}

// Whether deleting the bytes [start, end) of `text` would strand code,
// read as perl's tokens (quotes and comments hold none): a heredoc
// introducer among them leaves its body, on the lines after, to be read as
// code; with `declarations`, a `my`, `our` or `state` among them fails too:
// code after an exit may still name the variable, and under strict a name
// declared nowhere does not compile.
bool deletion_strands_code(std::string_view text, std::size_t start, std::size_t end, bool declarations) {
  lexer::LexerConfig config;
  config.collect_string_parts = false;
  lexer::PerlLexer lx(text, config);
  std::optional<lexer::Token> token;
  while (lx.next_token(token)) {
    const lexer::Token& t = *token;
    if (t.token_type == lexer::TokenType::Eof || t.start >= end) break;
    if (t.end <= start) continue;
    if (t.token_type == lexer::TokenType::HeredocStart) return true;
    if (declarations && (t.text == "my" || t.text == "our" || t.text == "state")) return true;
  }
  return false;
}

// The spans of the variables each declaration starts anew (`my`, `our`,
// `state`, a loop's `my`, a signature's parameters).
std::vector<std::pair<std::size_t, std::size_t>> declared_variable_spans(const parser::Node& root) {
  namespace k = parser::kinds;
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const auto variables_in = [&out](const parser::Node* n) {
    if (!n) return;
    parser::walk(*n, [&out](const parser::Node& v) {
      if (v.kind.is<k::Variable>()) out.emplace_back(v.location.start, v.location.end);
    });
  };
  parser::walk(root, [&](const parser::Node& n) {
    if (const auto* d = n.kind.get_if<k::VariableDeclaration>(); d && d->declarator != "local") {
      variables_in(d->declared_and_initializer().first);
    } else if (const auto* l = n.kind.get_if<k::VariableListDeclaration>(); l && l->declarator != "local") {
      for (const auto& v : l->variables) variables_in(&v);
    } else if (const auto* m = n.kind.get_if<k::MandatoryParameter>()) {
      variables_in(m->variable.get());
    } else if (const auto* o = n.kind.get_if<k::OptionalParameter>()) {
      variables_in(o->variable.get());
    } else if (const auto* r = n.kind.get_if<k::SlurpyParameter>()) {
      variables_in(r->variable.get());
    }
  });
  return out;
}

// Whether a rename's replacement at [s, t) writes over the declaration of a
// variable other than the one the finding is about (`my ($x) = @_; ... my $x
// ||= 1;`, where the second `my` starts a variable of its own): the rename
// would then split that variable's declaration from its uses.
bool renames_another_declaration(const std::vector<std::pair<std::size_t, std::size_t>>& declared, std::size_t s,
                                 std::size_t t, std::size_t finding) {
  return std::any_of(declared.begin(), declared.end(), [&](const auto& v) {
    return v.first <= s && t <= v.second && !(v.first <= finding && finding < v.second);
  });
}

} // namespace

std::vector<std::string> critic_rules_answering(const std::vector<QuickFixDiagnostic>& diagnostics, std::size_t start,
                                                std::size_t end) {
  std::vector<std::string> rules;
  for (const auto& d : diagnostics) {
    if (!d.code || !diagnostic_touches(d.start, d.end, start, end)) continue;
    const CriticRoute* r = route_of(*d.code);
    if (r && std::find(rules.begin(), rules.end(), r->rule) == rules.end()) rules.emplace_back(r->rule);
  }
  return rules;
}

std::vector<CodeAction> critic_fix_actions(std::string_view text, const parser::Node& root,
                                           const std::vector<QuickFixDiagnostic>& diagnostics, std::size_t start,
                                           std::size_t end, const std::vector<semantic::ScopeIssue>* scope_issues,
                                           const semantic::SymbolTable* symbols) {
  std::vector<std::string> rules = critic_rules_answering(diagnostics, start, end);
  if (rules.empty()) return {};
  critic::CriticConfig config;
  config.include = std::move(rules);
  config.min_severity = 1;
  const auto findings = critic::NativeCriticRegistry::for_profile(critic::NativeCriticProfile::Strict)
                            .check({text, root, config}, scope_issues, symbols);
  std::vector<CodeAction> out;
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> declared;
  for (const auto& f : findings) {
    if (!f.fix || f.fix->edits.empty()) continue;
    std::vector<TextEdit> edits;
    bool placed = true;
    const bool unused =
        f.rule_id == "native.variables.unused_lexical" || f.rule_id == "native.variables.unused_parameter";
    for (const auto& e : f.fix->edits) {
      const std::size_t s = e.range.start.byte, t = e.range.end.byte;
      if (!valid_range(text, s, t) ||
          (e.new_text.empty() && s < t &&
           deletion_strands_code(text, s, t, f.rule_id == "native.common.unreachable_code")))
        placed = false;
      if (placed && !e.new_text.empty() && s < t) {
        if (!declared) declared = declared_variable_spans(root);
        if (renames_another_declaration(*declared, s, t, f.range.start.byte)) placed = false;
        // An unused name is renamed at its declaration alone: a use the
        // finding missed (`"$ {dest}"`) would lose its variable.
        if (unused && named_later_in_scope(text, root, t, split_sigil(text.substr(s, t - s)).second, true)) placed = false;
      }
      edits.push_back({s, t, e.new_text});
    }
    if (!placed) continue;
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
    bool overlapping = false;
    for (std::size_t i = 1; i < edits.size(); ++i)
      if (edits[i].start < edits[i - 1].end) overlapping = true;
    if (overlapping) continue;
    for (const auto& d : diagnostics) {
      if (!diagnostic_touches(d.start, d.end, start, end) || !answers(d, f.rule_id, f.range.start.byte)) continue;
      CodeAction a;
      a.title = f.fix->title;
      a.kind = CodeActionKind::QuickFix;
      a.diagnostics.push_back(*d.code);
      a.edits = edits;
      a.diagnostic_range = std::make_pair(d.start, d.end);
      a.diagnostic_code = d.code;
      out.push_back(std::move(a));
    }
  }
  return out;
}

} // namespace vandrel::ide::code_actions
