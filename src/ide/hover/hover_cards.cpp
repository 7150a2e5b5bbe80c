// Framework and phase cards, branch counts, tie lookups.
#include "ide/hover/hover_cards.hpp"

#include "base/concat.hpp"
#include "base/glossary.hpp"
#include "base/text.hpp"
#include "base/white_space.hpp"
#include "parser/syntax/walk.hpp"
#include "semantic/classes/names.hpp"
#include "semantic/support/nodes.hpp"

#include <array>

namespace vandrel::ide::hover {

namespace {

namespace k = parser::kinds;

// One row of the phase card table. The phase view is the exact lookup key, the title becomes the
// italic line, and the explanation is finished Markdown that phase_block_card inserts unescaped.
// The views point at string literals, so the rows own nothing.
struct PhaseRow {
  std::string_view phase;
  std::string_view title;
  std::string_view explanation;
};

// Row order has no effect, since phase_block_card searches by name. The array size has to follow
// the number of rows: a larger size would still compile and leave rows with empty views at the
// end.
constexpr std::array<PhaseRow, 5> kPhaseRows{{
    {"BEGIN", "Compile-time execution", "Runs **as soon as the block is fully parsed**, at **compile time**, before the rest of the file compiles. Multiple `BEGIN` blocks run in declaration order (FIFO). Use for loading modules, setting up the environment, and other tasks that must complete before compilation continues."},
    {"UNITCHECK", "End-of-compilation-unit hook", "Runs at the end of the **compilation unit** it is defined in (more localised and reliable than `CHECK`), in **reverse declaration order** (LIFO). Unlike `CHECK`, `UNITCHECK` fires for each `require`d or `eval`'d compilation unit independently."},
    {"CHECK", "End-of-compilation hook", "Runs at the **end of compilation** (after all compilation, before runtime), in **reverse declaration order** (LIFO). Caveat: `CHECK` may be unreliable when invoked via `require` or string `eval` after the main compile phase."},
    {"INIT", "Post-compile, pre-runtime startup", "Runs at the **start of runtime**, after all compilation completes and before the main program body executes, in **declaration order** (FIFO). Caveat: `INIT` may be unreliable when invoked via `require` or string `eval` after the main compile phase."},
    {"END", "Program-exit cleanup", "Runs at **program exit** (after the main program finishes or on `exit()`), in **reverse declaration order** (LIFO). Not called on abnormal exit via `exec` or unhandled signals. Use for cleanup tasks such as removing temporary files."},
}};

// A method modifier and what it does.
constexpr std::array<base::GlossaryEntry, 5> kModifierRows{{
    {"before", "runs **before** the method — use for preconditions and logging"},
    {"after", "runs **after** the method — use for postconditions and cleanup"},
    {"around", "wraps the method — receives `$orig` as first arg, must call `$orig->($self, @_)`"},
    {"augment", "extends the parent method — call `inner()` to invoke the next layer"},
    {"override", "overrides the parent method — use to replace inherited behavior"},
}};

// Both ends are inclusive, so a cursor just behind the last character still counts. A span of 10
// to 20 holds 10 and 20 but not 21, and two spans that touch both hold the shared offset.
bool cards_span_holds(const parser::Node& node, std::size_t offset) {
  return node.location.start <= offset && offset <= node.location.end;
}

// key=value split at the first "="; nothing without "=".
std::optional<std::pair<std::string_view, std::string_view>> cards_split_option(std::string_view text) {
  // Only the first "=" separates, so default=a=b gives the key default and the value a=b. Both
  // halves are views into the argument and must not outlive it.
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, eq), text.substr(eq + 1)};
}

// The first matching entry wins, so is=ro followed by is=rw yields ro. Keys are compared exactly,
// without trimming or case folding, and entries without "=" are passed over. The result points
// into the attributes vector.
std::optional<std::string_view> cards_option(const std::vector<std::string>& attributes, std::string_view key) {
  for (const std::string& text : attributes)
    if (auto kv = cards_split_option(text); kv && kv->first == key) return kv->second;
  return std::nullopt;
}

} // namespace

// Descends from the root one enclosing node at a time, following just the child whose span holds
// the offset, until a phase block answers or no child qualifies. It returns a copy of the phase
// name, so the result does not depend on the tree's lifetime.
std::optional<std::string> find_phase_block_at_offset(const parser::Node& root, std::size_t offset) {
  const parser::Node* node = &root;
  while (node && cards_span_holds(*node, offset)) {
    const parser::Node* next = nullptr;
    const auto* statements = parser::statements_of(*node);
    if (statements) {
      // Statements do not overlap, so the first whose span holds the offset
      // is the only one that can answer.
      for (const parser::Node& s : *statements) {
        if (!cards_span_holds(s, offset)) continue;
        // Descent is limited to these kinds. A phase block inside a sub body or an if statement is
        // therefore not reported, because the loop ends at the statement that encloses it.
        if (s.kind.is<k::Program>() || s.kind.is<k::Block>() || s.kind.is<k::Package>() ||
            s.kind.is<k::PhaseBlock>()) {
          next = &s;
          break;
        }
      }
    } else if (const auto* pkg = node->kind.get_if<k::Package>()) {
      // A package without a block of its own leaves next null, which ends the search.
      if (pkg->block && cards_span_holds(*pkg->block, offset)) next = pkg->block.get();
    } else if (const auto* phase = node->kind.get_if<k::PhaseBlock>()) {
      // With a recorded keyword span of 0 to 5, offset 3 answers with this phase, while offset 12
      // goes on into the block, where a nested phase block may answer. Without a recorded span,
      // any offset inside the node answers with this phase.
      if (phase->phase_span && (offset < phase->phase_span->start || offset > phase->phase_span->end)) {
        if (phase->block && cards_span_holds(*phase->block, offset)) next = phase->block.get();
      } else {
        return phase->phase;
      }
    }
    node = next;
  }
  return std::nullopt;
}

// The name must match a row exactly, including case; any other name gives no card.
std::optional<std::string> phase_block_card(std::string_view phase) {
  for (const auto& row : kPhaseRows) {
    if (row.phase != phase) continue;
    return base::concat(
        "**Phase Block: `", row.phase, "`**\n\n_", row.title, "_\n\n", row.explanation,
        "\n\n[perlmod — Special Subroutines](https://perldoc.perl.org/perlmod#BEGIN%2C-UNITCHECK%2C-CHECK%2C-INIT-and-END)");
  }
  return std::nullopt;
}

std::string method_modifier_hover(std::string_view modifier, std::string_view method, std::string_view documentation) {
  // A modifier outside the table still gets a card, with this generic description.
  const std::string_view description = base::glossary_text(kModifierRows, modifier).value_or("modifies the method");
  // Only the documentation is escaped, because it lands in running Markdown. The modifier and
  // method names sit inside code spans, where backslashes would show up literally.
  return base::concat("**Method Modifier (`", modifier, "`)**\n\n`", method, "` — ", description, "\n\n",
                      escape_markdown_text(documentation));
}

// Normalizes a flag for display: " TRUE " becomes yes and 0 becomes no. Any other text, such as an
// expression, comes back trimmed and lower-cased instead of being judged.
std::string moo_truthy(std::string_view value) {
  std::string v = base::ascii_lower(base::trim(value, base::unicode_white_space));
  if (v == "0" || v == "no" || v == "false") return "no";
  if (v == "1" || v == "yes" || v == "true") return "yes";
  return v;
}

std::optional<std::string> moo_accessor_method_name(std::string_view name, const std::vector<std::string>& attributes,
                                                    std::string_view key) {
  const auto value = cards_option(attributes, key);
  if (!value) return std::nullopt;
  const std::string v = base::ascii_lower(base::trim(*value, base::unicode_white_space));
  // The trimmed, lower-cased copy serves just this comparison. predicate=1 takes the derived name,
  // while predicate=has_size returns has_size exactly as written, with its case kept.
  if (v == "1" || v == "yes" || v == "true") return semantic::classes::flag_method_name(key, name);
  return std::string(*value);
}

// Collects the card as separate lines in a fixed order, whatever order the attributes come in, and
// joins them at the end. An option that is absent adds no line.
std::string format_moo_accessor_hover(std::string_view name, const std::vector<std::string>& attributes) {
  std::vector<std::string> lines{"**Moo/Moose Attribute Accessor**", "", "**Attribute**: `" + std::string(name) + "`"};
  const auto quoted = [&](std::string_view label, std::string_view value) {
    lines.push_back("**" + std::string(label) + "**: `" + std::string(value) + "`");
  };
  if (auto isa = cards_option(attributes, "isa")) quoted("Type", *isa);
  if (auto is = cards_option(attributes, "is")) {
    // Starts from the raw value, so a setting other than the three below, such as bare, is shown
    // as written.
    std::string access(*is);
    if (*is == "ro") access = "read-only";
    else if (*is == "rw") access = "read-write";
    else if (*is == "rwp") access = "read-write private";
    lines.push_back("**Access**: " + access);
  }
  if (auto required = cards_option(attributes, "required")) lines.push_back("**Required**: " + moo_truthy(*required));
  // Predicate, builder and clearer may be given as a bare flag, so they go through the name
  // derivation. Reader, writer and accessor are shown as they were given.
  if (auto m = moo_accessor_method_name(name, attributes, "predicate")) quoted("Predicate", *m);
  if (auto m = moo_accessor_method_name(name, attributes, "builder")) quoted("Builder", *m);
  if (auto m = moo_accessor_method_name(name, attributes, "clearer")) quoted("Clearer", *m);
  if (auto v = cards_option(attributes, "reader")) quoted("Reader", *v);
  if (auto v = cards_option(attributes, "writer")) quoted("Writer", *v);
  if (auto v = cards_option(attributes, "accessor")) quoted("Accessor", *v);
  if (auto lazy = cards_option(attributes, "lazy")) lines.push_back("**Lazy**: " + moo_truthy(*lazy));
  if (auto v = cards_option(attributes, "default")) quoted("Default", *v);
  // Has to list each key printed above. A key missing here would appear twice, on its own line and
  // again under Options.
  static constexpr std::array<std::string_view, 11> kKnown{"is",      "isa",     "lazy",     "reader",
                                                           "writer",  "builder", "clearer",  "default",
                                                           "required", "accessor", "predicate"};
  std::string others;
  for (const std::string& text : attributes) {
    const auto kv = cards_split_option(text);
    if (!kv) continue;
    bool known = false;
    for (std::string_view key : kKnown) known = known || key == kv->first;
    if (known) continue;
    // Whole key=value texts are joined, for example trigger=1, coerce=1. Entries without "=" were
    // skipped above and do not show up.
    if (!others.empty()) others += ", ";
    others += text;
  }
  if (!others.empty()) lines.push_back("**Options**: " + others);
  std::string card;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) card += '\n';
    card += lines[i];
  }
  return card;
}

// Sums decision points over the walk of the subtree. Plain blocks and loops add nothing.
std::size_t count_branches(const parser::Node& root) {
  std::size_t count = 0;
  parser::walk(root, [&count](const parser::Node& node) {
    if (node.kind.is<k::Ternary>() || node.kind.is<k::When>() || node.kind.is<k::Default>()) {
      ++count;
    } else if (const auto* i = node.kind.get_if<k::If>()) {
      // One for the if itself, one per elsif and one for an else: an if with two elsif branches
      // and an else adds 1 + 2 + 1 = 4.
      count += 1 + i->elsif_branches.size() + (i->else_branch ? 1 : 0);
    } else if (const auto* m = node.kind.get_if<k::StatementModifier>()) {
      // Postfix loops share this node kind, so the modifier word decides.
      if (m->modifier == "if" || m->modifier == "unless") ++count;
    }
  });
  return count;
}

// Returns the class from the first matching tie the statement walk meets, then stops. Later ties
// of the same variable are not looked at.
std::optional<std::string> find_tied_class(const parser::Node& root, std::string_view sigil, std::string_view name) {
  std::optional<std::string> found;
  semantic::walk_statements(root, semantic::statement_expression, [&](const parser::Node& node) {
    const auto* tie = node.kind.get_if<k::Tie>();
    if (!tie || !tie->variable || !tie->package) return parser::Walk::Continue;
    const parser::Node* variable = tie->variable.get();
    // In tie my %h, 'Class' the variable is wrapped in a declaration, so unwrap it before
    // comparing. The inner pointer may be null, which the next line checks.
    if (const auto* decl = variable->kind.get_if<k::VariableDeclaration>()) variable = decl->variable.get();
    const auto* v = variable ? variable->kind.get_if<k::Variable>() : nullptr;
    if (!v || v->sigil.size() != 1 || sigil.empty() || v->sigil[0] != sigil[0] || v->name != name)
      return parser::Walk::Continue;
    // The class must be a string literal. For a class given by another expression the walk goes
    // on, so a later tie can still answer.
    const auto* s = tie->package->kind.get_if<k::String>();
    if (!s) return parser::Walk::Continue;
    // The literal's value may still carry its quotes; trimming turns 'Tie::File' into Tie::File.
    found = std::string(base::trim(s->value, "'\""));
    return parser::Walk::Stop;
  });
  return found;
}

// Works byte by byte, so a_b becomes a\_b. Multi-byte UTF-8 characters pass through intact, as
// none of their bytes equals an ASCII character. Escape a text once only: a second pass would
// escape the added backslashes too.
std::string escape_markdown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (std::string_view("#*-[\\]_`|").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

} // namespace vandrel::ide::hover
