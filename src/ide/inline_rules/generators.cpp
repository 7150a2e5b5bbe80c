/*
 * Turns facts about the code around the cursor into Perl text for inline completions. The choosers
 * scan the variables in the order given and take the first that fits, so the caller's order
 * settles ties. Both assertion builders start from preferred_test_actual_variable and give nothing
 * when a variable they need is missing, while the item builders answer with a list that may be
 * empty. No state is kept between calls.
 */
#include "ide/inline_rules/generators.hpp"

#include "ide/inline_rules/line_scan.hpp"

#include <algorithm>

namespace vandrel::ide::inline_rules {

namespace {

bool is_scalar(const VariableFact& v) { return v.kind == VariableKind::Scalar; }

// The pointer leads into `variables`, so it must not outlive that vector or a change to it. `pred`
// sees the name without its sigil.
template <typename Pred> const VariableFact* first_scalar(const std::vector<VariableFact>& variables, Pred&& pred) {
  for (const VariableFact& v : variables)
    if (is_scalar(v) && pred(v.name)) return &v;
  return nullptr;
}

} // namespace

// The order of the variables decides, not the order of the names in the list: `$result` followed
// by `$got` gives `$result`.
std::optional<VariableFact> preferred_test_actual_variable(const std::vector<VariableFact>& variables) {
  const auto* v = first_scalar(variables, [](std::string_view n) {
    return one_of(n, {"got", "value", "actual", "result", "status", "success"});
  });
  return v ? std::optional<VariableFact>(*v) : std::nullopt;
}

std::optional<std::string> preferred_ok_assertion_arguments(const SemanticInlineContext& s) {
  if (s.test_framework == TestFramework::NoFramework) return std::nullopt;
  const auto actual = preferred_test_actual_variable(s.variables);
  if (!actual) return std::nullopt;
  return actual->written() + ", 'test description');";
}

std::optional<std::string> preferred_is_assertion_arguments(const SemanticInlineContext& s) {
  if (s.test_framework == TestFramework::NoFramework) return std::nullopt;
  const auto actual = preferred_test_actual_variable(s.variables);
  if (!actual) return std::nullopt;
  const auto* expected =
      first_scalar(s.variables, [](std::string_view n) { return one_of(n, {"expected_result", "expected", "want"}); });
  if (!expected) return std::nullopt;
  return actual->written() + ", " + expected->written() + ", 'test description');";
}

std::optional<std::string> preferred_guard_condition(const std::vector<VariableFact>& variables) {
  const auto* v = first_scalar(variables, [](std::string_view n) {
    if (n == "self") return false;
    return one_of(n, {"ok", "valid", "ready"}) || n.starts_with("is_") || n.starts_with("has_") ||
           n.starts_with("can_") || n.starts_with("should_") || n.ends_with("_ok");
  });
  // The second pass takes what is left when no name reads as a condition: `$self, $count` gives
  // `$count`, and `$self` alone gives nothing.
  if (!v) v = first_scalar(variables, [](std::string_view n) { return n != "self"; });
  if (!v) return std::nullopt;
  return "$" + v->name;
}

// The text is the inside of the sub alone, indented by four spaces, without braces or a final line
// break.
std::string generate_smart_body(std::string_view name, ArgumentStyle style) {
  if (name == "new" || name == "BUILD") {
    switch (style) {
    case ArgumentStyle::ListAssignment:
      return "    my ($class, %args) = @_;\n    my $self = bless {}, $class;\n    return $self;";
    case ArgumentStyle::Signatures:
      // `$class` is not declared in this body, which counts on the sub's signature to bind it.
      return "    my $self = bless {}, $class;\n    return $self;";
    default:
      return "    my $class = shift;\n    my $self = bless {}, $class;\n    return $self;";
    }
  }
  const auto key = [&](std::size_t from) { return std::string(name.substr(from)); };
  if (name.starts_with("get_")) return "    my $self = shift;\n    return $self->{" + key(4) + "};";
  if (name.starts_with("set_"))
    return "    my ($self, $value) = @_;\n    $self->{" + key(4) + "} = $value;\n    return $self;";
  // The prefix is cut off to form the hash key: `has_items` returns `$self->{items} ? 1 : 0`.
  for (const std::string_view p : {std::string_view("is_"), std::string_view("has_"), std::string_view("can_")})
    if (name.starts_with(p)) return "    my $self = shift;\n    return $self->{" + key(p.size()) + "} ? 1 : 0;";
  return "    my $self = shift;\n    ...";
}

std::vector<InlineCompletionItem> indexed_package_method_items(const std::vector<InlinePackageMethodFact>& records,
                                                               std::string_view package, std::string_view f) {
  std::vector<InlineCompletionItem> out;
  std::vector<std::string_view> offered;
  for (const InlinePackageMethodFact& r : records) {
    if (r.package != package) continue;
    const std::string call = r.method + "()";
    if (!(f.empty() || r.method.starts_with(f) || call.starts_with(f))) continue;
    // The index may list a method of the package more than once; the first record wins and later
    // ones add no item.
    if (std::find(offered.begin(), offered.end(), r.method) != offered.end()) continue;
    offered.push_back(r.method);
    out.push_back(InlineCompletionItem::of(call, r.method));
  }
  return out;
}

std::vector<InlineCompletionItem> variable_return_items(const std::vector<VariableFact>& variables,
                                                        std::string_view f) {
  std::vector<InlineCompletionItem> out;
  for (const VariableFact& v : variables) {
    const std::string w = v.written();
    // Comparing with the `;` form as well keeps the item when the user has already typed `$x;` in
    // full.
    if (f.empty() || w.starts_with(f) || (w + ";").starts_with(f)) out.push_back(InlineCompletionItem::of(w + ";", w));
  }
  return out;
}

} // namespace vandrel::ide::inline_rules
