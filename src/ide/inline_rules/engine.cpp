/*
 * Turns the text before the cursor in a Perl document into a short ranked list of completions. The
 * cursor's context is prepared first and widened with semantic facts, then run_rules tries a
 * series of independent rules that push candidates into a CandidateSink, where the rule's order
 * and a context bonus become a score. Candidates are then sorted, stripped of duplicates, capped,
 * and given the range of the word they continue. Ranges have to be set before the last step,
 * because it splices each candidate into the surrounding statement and reparses it, keeping those
 * that add no parse damage.
 */
#include "ide/inline_rules/engine.hpp"

#include "base/utf16.hpp"
#include "ide/inline_rules/fragments.hpp"
#include "ide/inline_rules/generators.hpp"
#include "ide/inline_rules/line_scan.hpp"
#include "parser/parse.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace vandrel::ide::inline_rules {

namespace {

// Tells bonus() which test to apply to a candidate. It influences the score and is not stored with
// the item.
enum class CandidateSource : std::uint8_t {
  MethodCall,
  ModuleName,
  StatementTemplate,
  AssertionArguments,
  InterpreterLine,
  BlankLine
};

// A candidate with its sort keys: higher score first, and among equal scores the lower sequence,
// so the rule that pushed first wins.
struct RankedItem {
  InlineCompletionItem item;
  std::uint64_t sequence = 0;
  std::int16_t score = 0;
};

// The typed fragment comes first and the full text second. An empty fragment matches every text,
// which is how a rule offers everything when nothing has been typed after its keyword.
bool is_prefix_of(std::string_view fragment, std::string_view text) { return text.starts_with(fragment); }

// Collects candidates from the rules and scores them on entry. It holds a reference to the
// semantic context, so that context must outlive the sink.
class CandidateSink {
 public:
  explicit CandidateSink(const SemanticInlineContext& s) : s_(s) {}

  void push(CandidateSource source, int order, InlineCompletionItem item) {
    // Bonuses stay at 35 or below while one order step costs 100, so order decides first and the
    // bonus only ranks candidates of equal order. For example, order 0 without a bonus gives
    // 10000, and order 1 with 20 gives 9920. With orders from 0 to 9 the score stays between 9100
    // and 10035, which fits the 16-bit field; a much larger order would not.
    const int score = 10000 - 100 * order + bonus(source, item.insert_text);
    ranked_.push_back({std::move(item), sequence_++, static_cast<std::int16_t>(score)});
  }
  void push_all(CandidateSource source, int order, std::vector<InlineCompletionItem> items) {
    for (auto& item : items) push(source, order, std::move(item));
  }
  std::vector<RankedItem>& ranked() { return ranked_; }

 private:
  // Rates how well a candidate fits the context, working from the text to be inserted. The string
  // tests here must match the texts built by the rules, so rewording a template in run_rules can
  // silently cost it its bonus.
  int bonus(CandidateSource source, std::string_view t) const {
    const InlineIntent i = s_.intent;
    switch (source) {
    case CandidateSource::MethodCall: {
      if (i != InlineIntent::MethodArrow) return 0;
      // The insert text may carry call parentheses while the method lists hold bare names, so
      // "name()" is compared as "name".
      std::string_view m = t;
      while (m.ends_with("()")) m.remove_suffix(2);
      // A method of the current package gets 30, one indexed for the named receiver package 28,
      // and anything else 10.
      if (std::find(s_.package_methods.begin(), s_.package_methods.end(), m) != s_.package_methods.end()) return 30;
      if (std::holds_alternative<NoReceiver>(s_.receiver)) return 10;
      if (const auto* p = std::get_if<PackageReceiver>(&s_.receiver); p && p->name != "__PACKAGE__") {
        for (const auto& r : s_.indexed_methods)
          if (r.package == p->name && r.method == m) return 28;
      }
      return 10;
    }
    case CandidateSource::ModuleName: {
      if (i != InlineIntent::ModuleStatement) return 0;
      // The rule appends a semicolon to the module name, which has to go before the lookup.
      std::string_view name = t;
      while (name.ends_with(";")) name.remove_suffix(1);
      // Binary search requires module_names to be sorted by the same comparison; in an unsorted
      // list a name could be missed and lose its 35 points.
      return std::binary_search(s_.module_names.begin(), s_.module_names.end(), name) ? 35 : 0;
    }
    case CandidateSource::StatementTemplate:
      switch (i) {
      case InlineIntent::ModuleStatement:
        return one_of(t, {"strict;", "warnings;", "feature ':5.36';"}) ? 20 : 0;
      case InlineIntent::MyDeclaration:
        return t.starts_with("self =") && has_scalar("self") ? 20 : 0;
      case InlineIntent::PackageDeclaration:
      case InlineIntent::Bless:
      case InlineIntent::LoopBinding:
        return 15;
      case InlineIntent::ReturnExpression:
      case InlineIntent::GuardCondition:
        return t.ends_with(";") ? 20 : 0;
      case InlineIntent::ConditionExpression:
        // Matches the tail that the condition rule appends, including the four spaces on the empty
        // body line.
        return t.ends_with(") {\n    \n}") ? 20 : 0;
      case InlineIntent::SubDeclarationOpen:
        return t.starts_with(" {") ? 15 : 0;
      default:
        return 0;
      }
    case CandidateSource::AssertionArguments:
      if (i == InlineIntent::TestAssertion) return 30;
      return s_.document_kind == DocumentKind::Test ? 20 : 0;
    case CandidateSource::InterpreterLine:
      return i == InlineIntent::Shebang ? 20 : 0;
    case CandidateSource::BlankLine:
      // In a test file an assertion scores 10025 against 10015 for a return statement, and
      // done_testing, pushed at order 1, reaches 9910.
      if (s_.document_kind == DocumentKind::Test && (t.starts_with("is(") || t.starts_with("ok("))) return 25;
      if (t.starts_with("return ") && i == InlineIntent::Blank && !s_.variables.empty()) return 15;
      if (t == "done_testing();" && s_.document_kind == DocumentKind::Test) return 10;
      return 0;
    }
    return 0;
  }

  // Compares the name without its sigil, so an array called self does not count.
  bool has_scalar(std::string_view name) const {
    return std::any_of(s_.variables.begin(), s_.variables.end(),
                       [&](const VariableFact& v) { return v.kind == VariableKind::Scalar && v.name == name; });
  }

  const SemanticInlineContext& s_;
  std::vector<RankedItem> ranked_;
  std::uint64_t sequence_ = 0;
};

// Matches the whole module name, so a file that loads Dancer2 does not count as using Dancer.
bool uses(const SemanticInlineContext& s, std::string_view module) {
  return std::find(s.used_modules.begin(), s.used_modules.end(), module) != s.used_modules.end();
}

// The text of `current_line` after the prefix is blank (or the line does
// not start with the prefix at all).
bool rest_of_line_blank(const PreparedInlineCompletionContext& p) {
  if (!std::string_view(p.current_line).starts_with(p.line_prefix)) return true;
  return is_blank(std::string_view(p.current_line).substr(p.line_prefix.size()));
}

// Offers methods for the fragment typed after the arrow. The receiver is tried from the most to
// the least specific: the current package, another named package, and last a DBI handle or an
// unknown object.
void method_candidates(CandidateSink& sink, const SemanticInlineContext& s, std::string_view f) {
  const auto* pkg = std::get_if<PackageReceiver>(&s.receiver);
  // The receiver is the current package when it is the self object, the __PACKAGE__ token, or the
  // package's own name written out. The last two need a known package name; without one,
  // __PACKAGE__ falls through to the DBI switch below.
  const bool own = std::holds_alternative<SelfObject>(s.receiver) ||
                   (pkg && s.package_name && (pkg->name == "__PACKAGE__" || pkg->name == *s.package_name));
  const auto push_new = [&] {
    if (is_prefix_of(f, "new()")) sink.push(CandidateSource::MethodCall, 0, InlineCompletionItem::of("new()", "new"));
  };
  if (own) {
    // The same method can come from both the document and the index. Such duplicates are harmless
    // here, since get_inline_completions keeps one item per insert text.
    sink.push_all(CandidateSource::MethodCall, 0, method_call_items(s.package_methods, f));
    if (pkg && pkg->name != "__PACKAGE__")
      sink.push_all(CandidateSource::MethodCall, 0, indexed_package_method_items(s.indexed_methods, pkg->name, f));
    return;
  }
  if (pkg && pkg->name != "__PACKAGE__") {
    auto items = indexed_package_method_items(s.indexed_methods, pkg->name, f);
    const bool known = std::any_of(s.indexed_methods.begin(), s.indexed_methods.end(),
                                   [&](const InlinePackageMethodFact& r) { return r.package == pkg->name; });
    // The constructor is a guess for a package the index knows nothing about. If the package is
    // indexed but no method matches the fragment, nothing is offered.
    if (items.empty() && !known) push_new();
    sink.push_all(CandidateSource::MethodCall, 0, std::move(items));
    return;
  }
  switch (s.dbi_handle) {
  case DbiHandleKind::NoHandle:
    push_new();
    break;
  case DbiHandleKind::Database:
    sink.push_all(CandidateSource::MethodCall, 0, method_call_items(kDatabaseHandleMethods, f));
    break;
  case DbiHandleKind::Statement:
    sink.push_all(CandidateSource::MethodCall, 0, method_call_items(kStatementHandleMethods, f));
    break;
  }
}

// Offers return values, putting $self first inside a constructor. Equal scores are settled by push
// order, so pushing it before the other variables is what puts it on top.
void return_candidates(CandidateSink& sink, const SemanticInlineContext& s, std::string_view prefix,
                       std::string_view f) {
  bool self_pushed = false;
  // The prefix is searched as well as the sub name, which covers a constructor whose declaration
  // and return stand on the same line.
  const bool constructor = (s.sub_name && (*s.sub_name == "new" || *s.sub_name == "BUILD")) ||
                           last_keyword_index(prefix, "sub new") || last_keyword_index(prefix, "sub BUILD");
  if (constructor && is_prefix_of(f, "$self;")) {
    sink.push(CandidateSource::StatementTemplate, 0, InlineCompletionItem::of("$self;", "$self"));
    self_pushed = true;
  }
  for (auto& item : variable_return_items(s.variables, f)) {
    if (self_pushed && item.insert_text == "$self;") continue;
    sink.push(CandidateSource::StatementTemplate, 0, std::move(item));
  }
}

// Completes a declaration such as "my $total = " with the first known variable of the same kind.
// The line is taken apart from the right: the equals sign, the name after the last sigil, then the
// word before it, which must be "my".
std::optional<InlineCompletionItem> assignment_candidate(const SemanticInlineContext& s, std::string_view prefix) {
  const std::string_view t = base::trim_end(prefix, base::unicode_white_space);
  if (!t.ends_with("=")) return std::nullopt;
  const std::string_view l = base::trim_end(t.substr(0, t.size() - 1), base::unicode_white_space);
  const std::size_t at = l.find_last_of("$@%");
  if (at == std::string_view::npos) return std::nullopt;
  const VariableKind kind = l[at] == '$' ? VariableKind::Scalar : l[at] == '@' ? VariableKind::Array : VariableKind::Hash;
  const std::string_view name = l.substr(at + 1);
  // Also rejects list declarations and comparisons: "my ($a, $b) =" leaves the name "b)", and "my
  // $x ==" leaves "x =", neither of which is made of identifier characters alone.
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_ident_char)) return std::nullopt;
  const std::string_view before = base::trim_end(l.substr(0, at), base::unicode_white_space);
  // Walks back to the start of the last word, so that "my" is compared as a whole word and not as
  // the end of a longer one.
  std::size_t word = before.size();
  while (word > 0 && !is_blank(before.substr(word - 1, 1))) --word;
  if (before.substr(word) != "my") return std::nullopt;
  for (const VariableFact& v : s.variables) {
    // Skips the variable being declared, which would otherwise be assigned to itself, and $self.
    if (v.kind != kind || v.name == name || (v.kind == VariableKind::Scalar && v.name == "self")) continue;
    return InlineCompletionItem::of(v.written() + ";", v.written());
  }
  return std::nullopt;
}

// Derives a loop variable name from a plural. Irregular words come first, then suffixes from the
// specific to the general: "queries" gives "query", "boxes" gives "box", "users" gives "user".
// Names that don't look plural, such as "status" or "data", give "item".
std::string element_name(const std::string& n) {
  if (n == "items") return "item";
  if (n == "people") return "person";
  if (n == "entries") return "entry";
  if (n == "children") return "child";
  // Needs its own case, because the plain "s" rule below would turn it into "statuse".
  if (n == "statuses") return "status";
  if (n.size() > 3 && n.ends_with("ies")) return n.substr(0, n.size() - 3) + "y";
  if ((n.size() >= 4 && (n.ends_with("ches") || n.ends_with("shes") || n.ends_with("sses"))) ||
      (n.size() >= 3 && (n.ends_with("xes") || n.ends_with("zes"))))
    return n.substr(0, n.size() - 2);
  if (n.size() >= 2 && n.ends_with("s") && !n.ends_with("is") && !n.ends_with("ss") && !n.ends_with("us"))
    return n.substr(0, n.size() - 1);
  return "item";
}

// Builds a loop header and an empty body over the first array, or over the keys of the first hash
// if there is no array. With @users in scope the text begins "my $user (@users) {".
std::optional<InlineCompletionItem> loop_candidate(const SemanticInlineContext& s, std::string_view f) {
  std::optional<InlineCompletionItem> item;
  const auto first = [&](VariableKind kind) -> const VariableFact* {
    for (const auto& v : s.variables)
      if (v.kind == kind) return &v;
    return nullptr;
  };
  if (const auto* a = first(VariableKind::Array)) {
    item = InlineCompletionItem::of("my $" + element_name(a->name) + " (" + a->written() + ") {\n    \n}",
                                    a->written());
  } else if (const auto* h = first(VariableKind::Hash)) {
    // The hash name hints at what its keys are: %users_by_id loops over $id, and a name without a
    // known suffix over $key.
    const std::string key = h->name.ends_with("_by_id") ? "id" : h->name.ends_with("_by_name") ? "name" : "key";
    item = InlineCompletionItem::of("my $" + key + " (keys " + h->written() + ") {\n    \n}", h->written());
  }
  if (!item) return std::nullopt;
  // A typed "@us" matches the filter text "@users" even though the inserted text starts with "my".
  // The unchecked dereference relies on of() having set the filter text from its second argument.
  if (f.empty() || item->filter_text->starts_with(f) || item->insert_text.starts_with(f)) return item;
  return std::nullopt;
}

// `span` says whether a `return` typed here leaves a sub, and which
// variables a `my` here would declare again in their own block.
void blank_line_candidates(CandidateSink& sink, const SemanticInlineContext& s,
                           const PreparedInlineCompletionContext& p, const CursorSpan& span) {
  const bool may_return = span.in_sub;
  bool assertion = false;
  bool is_assertion = false;
  if (s.document_kind == DocumentKind::Test) {
    // An is() assertion is preferred, with ok() as the fallback. Both flags matter further down:
    // is() suppresses the return statement, while either one suppresses done_testing.
    if (auto a = preferred_is_assertion_arguments(s)) {
      sink.push(CandidateSource::BlankLine, 0, InlineCompletionItem::of("is(" + *a, "is"));
      assertion = is_assertion = true;
    } else if (auto o = preferred_ok_assertion_arguments(s)) {
      sink.push(CandidateSource::BlankLine, 0, InlineCompletionItem::of("ok(" + *o, "ok"));
      assertion = true;
    }
  }
  const auto scalar_named = [&](std::string_view name) -> const VariableFact* {
    for (const auto& v : s.variables)
      if (v.kind == VariableKind::Scalar && v.name == name) return &v;
    return nullptr;
  };
  const VariableFact* self = scalar_named("self");
  const VariableFact* other_scalar = nullptr;
  for (const auto& v : s.variables)
    if (v.kind == VariableKind::Scalar && v.name != "self") {
      other_scalar = &v;
      break;
    }
  // The check for variables also protects the calls to front() below, which would be invalid on an
  // empty list.
  if (!is_assertion && may_return && !s.variables.empty()) {
    const VariableFact* v = nullptr;
    // A constructor returns $self if it can. Elsewhere the first other scalar is preferred, then
    // $self, and as a last resort the first variable of any kind.
    if (s.sub_name && (*s.sub_name == "new" || *s.sub_name == "BUILD")) v = self ? self : &s.variables.front();
    else v = other_scalar ? other_scalar : self ? self : &s.variables.front();
    sink.push(CandidateSource::BlankLine, 0, InlineCompletionItem::of("return " + v->written() + ";", v->written()));
  }
  if (s.document_kind == DocumentKind::Test && !assertion && !s.has_done_testing)
    sink.push(CandidateSource::BlankLine, 1, InlineCompletionItem::of("done_testing();", "done_testing"));
  // After a comment line an argument unpacking is offered at order 2, so it follows the other
  // blank-line items. A variable already declared in the cursor's own block is left out, as a
  // second "my" would redeclare it.
  if (p.previous_line && base::trim_start(*p.previous_line, base::unicode_white_space).starts_with("#") && other_scalar &&
      std::find(span.own_block_variables.begin(), span.own_block_variables.end(), other_scalar->written()) ==
          span.own_block_variables.end())
    sink.push(CandidateSource::BlankLine, 2,
              InlineCompletionItem::of("my $" + other_scalar->name + " = shift;", "$" + other_scalar->name));
}

// Whether r (the text after "#!") continues toward an interpreter path.
bool interpreter_rest(std::string_view r) {
  // An empty rest is accepted too, so a bare "#!" already gets the interpreter path. A rest may
  // continue the full path or the short word, as "pe" does.
  return (r.size() <= 17 && std::string_view("/usr/bin/env perl").starts_with(r)) ||
         (r.size() <= 4 && std::string_view("perl").starts_with(r));
}

// `signatures_on`: a line above the cursor turns subroutine signatures on.
void run_rules(CandidateSink& sink, const SemanticInlineContext& s, const PreparedInlineCompletionContext& p,
               const CursorSpan& span, bool signatures_on) {
  const std::string_view prefix = p.line_prefix;
  using Src = CandidateSource;
  using Item = InlineCompletionItem;

  // R1 method call
  if (auto f = method_arrow_fragment(prefix); f && s.intent == InlineIntent::MethodArrow) method_candidates(sink, s, *f);
  // R2 module name
  if (s.intent == InlineIntent::ModuleStatement) {
    const auto f = module_statement_fragment(prefix);
    if (f && !f->empty() && (f->find("::") != std::string_view::npos || is_ascii_upper(f->front()))) {
      std::size_t taken = 0;
      for (const std::string& name : s.module_names) {
        // Stops after five matches, in list order. They score alike, so that order is kept in the
        // result.
        if (taken == 5) break;
        if (!std::string_view(name).starts_with(*f)) continue;
        sink.push(Src::ModuleName, 0, Item::of(name + ";", name));
        ++taken;
      }
    }
  }
  // R3 pragma
  {
    const auto f = use_completion_fragment(prefix);
    if (base::trim_end(prefix, base::unicode_white_space) == "use" || f) {
      const std::string_view frag = f ? *f : std::string_view();
      if (is_prefix_of(frag, "strict;")) sink.push(Src::StatementTemplate, 0, Item::of("strict;", "strict"));
      if (is_prefix_of(frag, "warnings;")) sink.push(Src::StatementTemplate, 1, Item::of("warnings;", "warnings"));
      if (is_prefix_of(frag, "feature ':5.36';"))
        sink.push(Src::StatementTemplate, 2, Item::of("feature ':5.36';", "feature"));
    }
  }
  // R4 subroutine body, unless the declaration goes on below the cursor
  // (its `{` on the next line)
  if (auto name = match_sub_declaration(prefix);
      name && p.current_line.find('{') == std::string::npos && !span.body_follows) {
    // Without the feature a parenthesis after the name is a prototype, and
    // a body written for a signature names no `$class`.
    const ArgumentStyle style =
        s.argument_style == ArgumentStyle::Signatures && !signatures_on ? ArgumentStyle::Unspecified : s.argument_style;
    std::string text;
    // For a constructor with signatures the parameter list is part of the inserted text; other
    // subs get a plain opening brace and leave the arguments to the generated body.
    if (*name == "new" && style == ArgumentStyle::Signatures)
      text = " ($class, %args) {\n" + generate_smart_body("new", ArgumentStyle::Signatures) + "\n}";
    else text = " {\n" + generate_smart_body(*name, style) + "\n}";
    sink.push(Src::StatementTemplate, 0, Item::of(std::move(text), "{"));
  }
  // R5 to R7
  if (ends_with_keyword(prefix, "my $")) sink.push(Src::StatementTemplate, 0, Item::of("self = shift;", "self"));
  if (ends_with_keyword(prefix, "package "))
    sink.push(Src::StatementTemplate, 0, Item::of("MyPackage;\n\nuse strict;\nuse warnings;", "MyPackage"));
  if (ends_with_keyword(prefix, "bless ")) sink.push(Src::StatementTemplate, 0, Item::of("$self, $class;", "$self"));
  // R8 return value
  if (auto f = return_expression_fragment(prefix)) return_candidates(sink, s, prefix, *f);
  // R9 guard, R10 condition
  bool guarded = false;
  if (auto f = guard_condition_fragment(prefix)) {
    if (auto c = preferred_guard_condition(s.variables);
        c && (f->empty() || c->starts_with(*f) || (*c + ";").starts_with(*f))) {
      sink.push(Src::StatementTemplate, 0, Item::of(*c + ";", *c));
      guarded = true;
    }
  }
  if (!guarded && condition_expression_prefix(prefix)) {
    if (auto c = preferred_guard_condition(s.variables)) {
      // Adds the opening parenthesis only if it has not been typed: with the condition $x, "if ("
      // receives "$x) {" and "if " receives "($x) {".
      std::string text = prefix.ends_with("(") ? *c + ") {\n    \n}" : "(" + *c + ") {\n    \n}";
      sink.push(Src::StatementTemplate, 0, Item::of(std::move(text), *c));
    }
  }
  // R11 assignment
  if (auto item = assignment_candidate(s, prefix)) sink.push(Src::StatementTemplate, 0, std::move(*item));
  // R12 loop
  if (auto f = loop_binding_fragment(prefix))
    if (auto item = loop_candidate(s, *f)) sink.push(Src::StatementTemplate, 0, std::move(*item));
  // R13 to R15
  if (ends_with_keyword(prefix, "try ") && rest_of_line_blank(p) && uses(s, "Try::Tiny"))
    sink.push(Src::StatementTemplate, 0, Item::of("{\n    \n} catch {\n    \n};", "try"));
  if (ends_with_keyword(prefix, "get ") && rest_of_line_blank(p)) {
    if (uses(s, "Mojolicious::Lite"))
      sink.push(Src::StatementTemplate, 0,
                Item::of("'/path' => sub {\n    my $c = shift;\n    $c->render(text => 'ok');\n};", "get"));
    if (uses(s, "Dancer2") || uses(s, "Dancer"))
      sink.push(Src::StatementTemplate, 0, Item::of("'/path' => sub {\n    return 'ok';\n};", "get"));
  }
  // R16, R17 assertion arguments
  if (auto t = test_assertion_fragment(prefix)) {
    const auto a = t->name == "ok" ? preferred_ok_assertion_arguments(s) : preferred_is_assertion_arguments(s);
    // The fragment has to begin the argument text itself, because the whole text serves as both
    // insertion and filter.
    if (a && (t->fragment.empty() || a->starts_with(t->fragment))) sink.push(Src::AssertionArguments, 0, Item::of(*a, *a));
  }
  // R18 subtest
  if (ends_with_keyword(prefix, "subtest ") && s.test_framework != TestFramework::NoFramework)
    sink.push(Src::AssertionArguments, 0, Item::of("'test description' => sub {\n    \n};", "subtest"));
  // R19 interpreter line
  if (prefix.starts_with("#!") && interpreter_rest(prefix.substr(2)))
    sink.push(Src::InterpreterLine, 0, Item::of("/usr/bin/env perl", "perl"));
  // R20 file header
  if (p.current_line.empty() && !p.enclosing_sub && !p.previous_line && p.used_modules.empty() &&
      p.visible_variables.empty() && span.rest_blank) {
    sink.push(Src::BlankLine, 8, Item::of("#!/usr/bin/env perl\nuse strict;\nuse warnings;\n\n", "perl"));
    sink.push(Src::BlankLine, 9, Item::of("use strict;\nuse warnings;\n\n", "strict"));
  }
  // R21 blank line: statements, so only where one may start (a blank line
  // inside a list or an anonymous hash takes none).
  if (is_blank(prefix) && span.statement_position) blank_line_candidates(sink, s, p, span);
}

// Whether (line, character) names a place in `text` exactly: its offset
// converts back to the same position. `known` is a line whose start offset
// the caller has: positions on it are converted from there, not from the
// start of the text.
struct KnownLine {
  // The caller passes UINT32_MAX when it has no line start, which makes the comparison in
  // exact_offset fail for ordinary lines.
  std::uint32_t line = 0;
  std::size_t start = 0;
};
std::optional<std::size_t> exact_offset(std::string_view text, std::uint32_t line, std::uint32_t character,
                                        KnownLine known) {
  std::size_t base = 0;
  if (line == known.line && known.start <= text.size()) {
    base = known.start;
    text.remove_prefix(base);
    line = 0;
  }
  const std::size_t offset = base::utf16_line_col_to_offset(text, line, character);
  const base::LineCol back = base::offset_to_utf16_line_col(text, offset);
  if (back.line != line || back.column != character) return std::nullopt;
  return base + offset;
}

} // namespace

// Handles the interpreter line first, then the word before the cursor. An item that continues
// neither keeps no range and is inserted at the cursor: after "my $" the tail is "$", which "self
// = shift;" does not begin with.
std::vector<InlineCompletionItem> apply_replacement_ranges(std::vector<InlineCompletionItem> items,
                                                           std::string_view prefix, std::uint32_t line,
                                                           std::uint32_t character) {
  if (prefix.starts_with("#!")) {
    const std::string_view r = prefix.substr(2);
    // For "#!pe" with the cursor at column 4 the range is columns 2 to 4, so the path replaces
    // "pe" and leaves "#!" standing. With nothing typed after "#!" there is nothing to replace.
    if (!r.empty() && character >= 2 && interpreter_rest(r))
      for (auto& item : items)
        if (!item.range && item.insert_text == "/usr/bin/env perl") item.range = InlineRange{line, 2, line, character};
  }
  const std::string_view w = receiver_tail(prefix);
  if (w.empty()) return items;
  // The start column is counted in UTF-16 units, as the protocol does, not in bytes. For
  // "$obj->na" the tail is "na" and the range runs from column 6 to 8.
  const std::size_t c = base::utf16_length(prefix.substr(0, prefix.size() - w.size()));
  // Refuses a column that would not fit the cast, or one beyond the cursor, which would give a
  // reversed range.
  if (c > UINT32_MAX || character < c) return items;
  for (auto& item : items) {
    if (item.range) continue;
    if ((item.filter_text && item.filter_text->starts_with(w)) || item.insert_text.starts_with(w))
      item.range = InlineRange{line, static_cast<std::uint32_t>(c), line, character};
  }
  return items;
}

// Measures a piece of text by three error counts from the parser's recovery profile. The
// initializer is positional, so its order must follow the fields of ParseDamage.
ParseDamage parse_damage_for_probe(std::string_view text) {
  const parser::ParseOutcome outcome = parser::parse(text);
  const auto profile = parser::RecoverySalvageProfile::from_parse(outcome);
  return {profile.error_node_count, profile.error_count, profile.recovered_count};
}

std::vector<InlineCompletionItem> get_inline_completions(std::string_view text, std::uint32_t line,
                                                         std::uint32_t character,
                                                         const InlineCompletionEnvironment& environment) {
  CursorSpan span;
  // The context and the span are filled by one call and so describe the same cursor. The overload
  // below depends on that pairing when a caller supplies them.
  const auto prepared = prepare_context(text, line, character, &span);
  if (!prepared) return {};
  return get_inline_completions(text, line, character, *prepared, span, environment);
}

std::vector<InlineCompletionItem> get_inline_completions(std::string_view text, std::uint32_t line,
                                                         std::uint32_t character,
                                                         const PreparedInlineCompletionContext& prepared,
                                                         const CursorSpan& span,
                                                         const InlineCompletionEnvironment& environment) {
  // The text before the cursor is searched for DBI handles only when a
  // method call on a variable is typed in a file that uses DBI.
  const bool dbi = prepared.line_prefix.find("->") != std::string::npos &&
                   std::find(prepared.used_modules.begin(), prepared.used_modules.end(), "DBI") !=
                       prepared.used_modules.end();
  const std::string visible =
      dbi ? visible_text_since_line(normalized_lines(text), 0, line, prepared.line_prefix) : std::string();
  const SemanticInlineContext semantic = semantic_context_for_rules(text, visible, prepared, environment);

  bool signatures_on = false;
  // Scans for the feature only when the style in use is signatures, the one case where run_rules
  // looks at the flag. The cursor's own line is excluded, and the minimum keeps the end iterator
  // valid if fewer lines come back.
  if (semantic.argument_style == ArgumentStyle::Signatures) {
    const auto lines = normalized_lines(text, line);
    signatures_on = std::any_of(lines.begin(), lines.begin() + std::min<std::size_t>(line, lines.size()),
                                [](std::string_view l) { return enables_signatures(l); });
  }
  CandidateSink sink(semantic);
  run_rules(sink, semantic, prepared, span, signatures_on);
  auto& ranked = sink.ranked();
  std::stable_sort(ranked.begin(), ranked.end(), [](const RankedItem& a, const RankedItem& b) {
    return a.score != b.score ? a.score > b.score : a.sequence < b.sequence;
  });
  std::vector<InlineCompletionItem> taken;
  for (auto& r : ranked) {
    // The cap applies before the probe, so a candidate rejected later is not replaced by a
    // lower-ranked one and the result can be shorter.
    if (taken.size() == kMaxInlineItems) break;
    // Two items with the same insert text count as one even if their filter texts differ. The list
    // is sorted, so the copy kept is the best-scored one.
    const bool seen = std::any_of(taken.begin(), taken.end(),
                                  [&](const InlineCompletionItem& t) { return t.insert_text == r.item.insert_text; });
    if (!seen) taken.push_back(std::move(r.item));
  }
  // Must run before the probe, which has to see the typed word replaced: "na" completed with
  // "name()" would otherwise be tested as "naname()".
  taken = apply_replacement_ranges(std::move(taken), prepared.line_prefix, line, character);

  // The probe reparses only the statement around the cursor: an insertion
  // that damages it shows there, and a keystroke in a long file stays cheap.
  std::vector<InlineCompletionItem> out;
  if (taken.empty()) return out;
  // Converts the start of the cursor's line once, so that the conversions in the loop need not
  // scan the text from the top for every item.
  const auto line_start = exact_offset(text, line, 0, KnownLine{UINT32_MAX, 0});
  const KnownLine cursor_line = line_start ? KnownLine{line, *line_start} : KnownLine{UINT32_MAX, 0};
  std::optional<ParseDamage> baseline;
  std::size_t baseline_from = 0;
  std::size_t baseline_to = 0;
  for (auto& item : taken) {
    // An item without a range becomes an empty range at the cursor, that is, a pure insertion.
    const InlineRange r = item.range.value_or(InlineRange{line, character, line, character});
    const auto start = exact_offset(text, r.start_line, r.start_character, cursor_line);
    const auto end = exact_offset(text, r.end_line, r.end_character, cursor_line);
    // Drops an item whose range does not map exactly onto the text or runs backwards, as the
    // slices below need ordered offsets.
    if (!start || !end || *start > *end) continue;
    // Widens the window when the replaced range reaches outside the statement. This also
    // guarantees from <= start and end <= to, so the unsigned subtractions below cannot wrap.
    const std::size_t from = std::min(span.statement_start, *start);
    const std::size_t to = std::max(span.statement_end, *end);
    // The unmodified text is parsed again only when the window changes; items sharing a window
    // share one baseline.
    if (!baseline || baseline_from != from || baseline_to != to) {
      baseline = parse_damage_for_probe(text.substr(from, to - from));
      baseline_from = from;
      baseline_to = to;
    }
    std::string probe;
    probe.reserve(to - from + item.insert_text.size());
    probe.append(text.substr(from, *start - from));
    probe += item.insert_text;
    probe.append(text.substr(*end, to - *end));
    const ParseDamage d = parse_damage_for_probe(probe);
    // A half-typed statement may already contain errors, so the test is relative to the baseline.
    // Each count is compared separately: going from 1, 1, 0 to 0, 2, 0 is rejected, even though
    // the total is the same.
    if (d.error_nodes <= baseline->error_nodes && d.parse_errors <= baseline->parse_errors &&
        d.recovery_errors <= baseline->recovery_errors)
      out.push_back(std::move(item));
  }
  return out;
}

} // namespace vandrel::ide::inline_rules
