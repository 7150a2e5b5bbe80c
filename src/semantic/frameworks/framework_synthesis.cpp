// The symbols frameworks generate at run time, made by the symbol
// extractor's walk: what each package loads (`update_framework_context`),
// statement shapes of object systems and web frameworks, `has` attributes,
// constants, Catalyst actions, signature parameters, Plack::Builder and EV.
#include "semantic/classes/names.hpp"
#include "semantic/symbols/extractor_work.hpp"
#include "semantic/support/chars.hpp"
#include "semantic/support/nodes.hpp"
#include "semantic/symbols/name_helpers.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace vandrel::semantic {
namespace {

using namespace parser::kinds;
using parser::Node;
using Pairs = std::vector<std::pair<Node, Node>>;

using chars::closing_for;
using chars::is_space;
using chars::split_words;
// Plain range checks do not depend on the locale and are defined for negative char values, which
// std::isalnum does not accept.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string qualify(std::string_view package, std::string_view name) {
  std::string out(package);
  out.append("::").append(name);
  return out;
}

// Flattens the names of all arguments in source order. Duplicates stay in, so a caller that wants
// one symbol per name filters them itself, as the Class::Accessor shape does.
std::vector<std::string> names_of_args(const std::vector<Node>& args) {
  std::vector<std::string> names;
  for (const Node& arg : args) {
    auto more = collect_symbol_names(arg);
    names.insert(names.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return names;
}

// Accepts null, so a caller can pass a missing next statement straight in. Null also comes back
// for a statement that is not a plain expression.
const Node* expression_of(const Node* statement) {
  if (!statement) return nullptr;
  if (const auto* e = statement->kind.get_if<ExpressionStatement>()) return e->expression.get();
  return nullptr;
}

bool is_moose_method_modifier(std::string_view name) {
  return name == "after" || name == "before" || name == "around" || name == "augment" || name == "override";
}

// `del` is accepted beside `delete` because Perl already has a builtin of that name. The same
// words count for each web framework, and the returned views point at literals.
std::optional<std::string_view> http_method(std::string_view word) {
  if (word == "get") return "GET";
  if (word == "post") return "POST";
  if (word == "put") return "PUT";
  if (word == "patch") return "PATCH";
  if (word == "delete" || word == "del") return "DELETE";
  if (word == "any") return "ANY";
  return std::nullopt;
}

// One leading plus sign is dropped, so "+size" and "size" name the same attribute. A lone "+"
// leaves nothing and gives no name.
std::optional<std::string> normalize_class_tiny_attribute_name(std::string_view text) {
  auto name = normalize_symbol_name(text);
  if (!name) return std::nullopt;
  if (name->front() == '+') name->erase(0, 1);
  if (name->empty()) return std::nullopt;
  return name;
}

// `names` keeps the order and `seen` the uniqueness, so both must be passed on together through
// all calls for one declaration. "+size" followed by "size" adds a single "size".
void push_class_tiny_attribute_name(std::string_view text, std::vector<std::string>& names,
                                    std::unordered_set<std::string>& seen) {
  const auto name = normalize_class_tiny_attribute_name(text);
  if (!name) return;
  // front() is valid here because the normaliser returns no empty string. The check drops tokens
  // that are not plain identifiers, such as "2nd" or a qualified "A::b".
  const bool identifier = !(name->front() >= '0' && name->front() <= '9') &&
                          std::all_of(name->begin(), name->end(), [](char c) { return is_ascii_alnum(c) || c == '_'; });
  if (!identifier) return;
  if (seen.insert(*name).second) names.push_back(*name);
}

// ---- `use constant` names

std::optional<std::string> normalize_constant_name(std::string_view token) {
  // Quotes, brackets and separators are cut from both ends, so a token such as 'PI' with its
  // quotes, or "(PI", still gives PI.
  constexpr std::string_view kTrim = "\"'(),;[]{}";
  while (!token.empty() && kTrim.find(token.front()) != std::string_view::npos) token.remove_prefix(1);
  while (!token.empty() && kTrim.find(token.back()) != std::string_view::npos) token.remove_suffix(1);
  // A leading minus marks an option or a negative number, not a constant name. A token made of
  // trimmed characters alone is empty by now and is dropped too.
  if (token.empty() || token.front() == '-') return std::nullopt;
  // ASCII word characters, or any byte of a multi-byte (non-ASCII) letter.
  for (char c : token)
    if (!(is_ascii_alnum(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80)) return std::nullopt;
  return std::string(token);
}

// Reads three forms of the argument tokens: a hash of names and values, a quote-word list, and a
// single name followed by its value. Names come out in source order, with invalid ones dropped and
// repeated ones kept once.
std::vector<std::string> extract_constant_names_from_use_args(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  const auto push_unique = [&](std::optional<std::string> name) {
    if (name && seen.insert(*name).second) names.push_back(std::move(*name));
  };
  if (args.empty()) return names;
  const std::string_view first = args[0];
  // The opening brace can be one token, "{" or "+{", or two, "+" and then "{". Perl code writes
  // the plus to force a hash rather than a block.
  if (first == "{" || first == "+{" || (first == "+" && args.size() > 1 && args[1] == "{")) {
    // Stopping one short of the end keeps the look at args[i + 1] in range. The last token has no
    // arrow after it and so cannot be a name.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      const std::string_view a = args[i];
      if (a == "+" || a == "," || a == "{" || a == "}" || a == "+{" || a == "=>") continue;
      // The arrow is what makes a token a name. In the tokens { PI => 3 , E => 2 } both PI and E
      // are followed by "=>", while 3 is followed by a comma and 2 by the brace.
      if (args[i + 1] == "=>") push_unique(normalize_constant_name(a));
    }
    return names;
  }
  if (first.starts_with("qw")) {
    // Quote-word lists inside the text; the text left outside them must be
    // blank, else the words come from the text itself.
    std::vector<std::string_view> words;
    bool clean = true;
    std::size_t i = 0;
    while (i < first.size()) {
      // "qw" opens a list only at the start of a word; after a letter or digit it is the tail of
      // some other word.
      const bool at_qw = first.compare(i, 2, "qw") == 0 && (i == 0 || !is_ascii_alnum(first[i - 1]));
      if (!at_qw) {
        if (!is_space(first[i])) clean = false;
        ++i;
        continue;
      }
      std::size_t j = i + 2;
      while (j < first.size() && is_space(first[j])) ++j;
      // After "qw" and optional blanks a delimiter must follow. A word character or a quote is not
      // taken as one, so the text is marked unclean and the looser reading below gets its turn.
      if (j >= first.size() || is_ascii_alnum(first[j]) || first[j] == '_' || first[j] == '\'' || first[j] == '"') {
        clean = false;
        i += 2;
        continue;
      }
      const char open = first[j], close = closing_for(open);
      // Depth lets a bracketed list contain its own brackets. In "qw(a (b) c)" it rises to 2 at
      // the inner opening, falls to 1, and reaches 0 at index 10, so the body is "a (b) c". When
      // opener and closer are the same character, as in "qw|a b|", nothing nests and the next bar
      // ends the list.
      int depth = 1;
      std::size_t k = j + 1;
      for (; k < first.size(); ++k) {
        if (open != close && first[k] == open) ++depth;
        else if (first[k] == close && --depth == 0) break;
      }
      // The closing delimiter was not found, so the rest of the text belongs to no list and the
      // scan cannot go on.
      if (k >= first.size()) {
        clean = false;
        break;
      }
      for (std::string_view w : split_words(first.substr(j + 1, k - j - 1))) words.push_back(w);
      i = k + 1;
    }
    if (!clean) {
      // Words from a partly understood text are thrown away before the whole text is read again.
      // For "qw'A B'" the prefix goes, the rest splits into "'A" and "B'", and the name check
      // strips the quotes, giving A and B.
      words.clear();
      std::string_view t = first;
      while (t.starts_with("qw")) t.remove_prefix(2);
      while (!t.empty() && (is_space(t.front()) || std::string_view("([{/<|!").find(t.front()) != std::string_view::npos))
        t.remove_prefix(1);
      while (!t.empty() && std::string_view(")]}/|!>").find(t.back()) != std::string_view::npos) t.remove_suffix(1);
      words = split_words(t);
    }
    for (std::string_view w : words) push_unique(normalize_constant_name(w));
    return names;
  }
  // Only the first argument is a name in this form; in `use constant PI => 3` all that follows is
  // value.
  push_unique(normalize_constant_name(first));
  return names;
}

// ---- Catalyst

std::string attribute_base_name(std::string_view attribute) {
  while (!attribute.empty() && attribute.front() == ':') attribute.remove_prefix(1);
  // Colons are stripped in front but allowed inside, and the name ends at the first other
  // character. ":Path('/x')" gives "Path" and "Args(1)" gives "Args".
  std::size_t end = 0;
  while (end < attribute.size() && (is_ascii_alnum(attribute[end]) || attribute[end] == '_' || attribute[end] == ':')) ++end;
  return std::string(attribute.substr(0, end));
}

// Picks the attribute that says what kind of action a sub is, and lists the others that matter.
// Nothing is returned when no known attribute is present. For Path('/x') and Args(1) the kind is
// "Path" and the list holds Args(1); for Args(1) alone the kind is "Args" and the list still holds
// Args(1).
std::optional<std::pair<std::string, std::vector<std::string>>> catalyst_action_metadata(
    const std::vector<std::string>& attributes) {
  const auto is_primary = [](std::string_view b) {
    return b == "Path" || b == "Local" || b == "Regex" || b == "Global" || b == "Chained";
  };
  const auto is_secondary = [](std::string_view b) { return b == "Args" || b == "PathPart" || b == "CaptureArgs"; };
  std::optional<std::string> kind;
  bool primary = false;
  std::vector<std::string> list;
  for (const std::string& attribute : attributes) {
    const std::string base = attribute_base_name(attribute);
    const bool p = is_primary(base), s = is_secondary(base);
    if (!p && !s) continue;
    // The first primary attribute wins, even over a secondary one seen before it: Args(0) followed
    // by Local ends with the kind "Local". Later primary ones only join the list.
    if (p && !primary) {
      kind = base;
      primary = true;
    } else if (s && !kind) {
      kind = base;
    }
    // Compared by full text, so Args(1) written twice is listed once while two attributes that
    // differ in their arguments both stay.
    if (std::find(list.begin(), list.end(), attribute) == list.end()) list.push_back(attribute);
  }
  if (!kind) return std::nullopt;
  // A primary kind is reported on its own, so each entry with that base name leaves the list. A
  // secondary kind is left in, because its argument would otherwise be lost.
  if (primary)
    std::erase_if(list, [&](const std::string& a) { return attribute_base_name(a) == *kind; });
  return std::pair{*kind, std::move(list)};
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(separator);
    out.append(items[i]);
  }
  return out;
}

// The emptiness test matters: without it a record with no extra word would match a call whose name
// is empty.
bool is_has_word(const FrameworkContext& context, std::string_view name) {
  return name == "has" || (!context.has_word.empty() && name == context.has_word);
}

// "MyApp::Controller::Root" and "MyApp::Controller" match. "MyApp::ControllerBase" does not, since
// the word must end there or be followed by "::".
bool is_controller_name(std::string_view name) {
  return name.find("::Controller::") != std::string_view::npos || name.ends_with("::Controller");
}

} // namespace

// ---- the per-package record

void SymbolExtractor::update_framework_context(std::string_view module, const std::vector<std::string>& args) {
  // operator[] creates the record for the current package on first use. Calling it only inside a
  // matching branch leaves a package that loads none of these modules without a record, and
  // visit_statement_shape uses that to return early.
  const auto record = [&]() -> FrameworkContext& { return framework_contexts_[table_.current_package]; };
  // The last object system loaded replaces the earlier one, while object_keywords stays on once
  // set.
  const auto object = [&](ObjectSystem system) {
    auto& r = record();
    r.object_keywords = true;
    r.object_system = system;
  };
  // The first matching branch decides. Mouse is recorded as Moo and Mouse::Role as MooRole, so
  // later checks need no case for them. Class::Tiny sets object_system but not object_keywords:
  // `has` is then understood, while `with`, `extends`, `requires` and method modifiers are not,
  // unless another module turns them on.
  if (module == "Moo" || module == "Mouse") object(ObjectSystem::Moo);
  else if (module == "Moo::Role" || module == "Mouse::Role") object(ObjectSystem::MooRole);
  else if (module == "Moose") object(ObjectSystem::Moose);
  else if (module == "Moose::Role") object(ObjectSystem::MooseRole);
  else if (module == "Role::Tiny") object(ObjectSystem::RoleTiny);
  else if (module == "Role::Tiny::With") object(ObjectSystem::RoleTinyWith);
  else if (module == "Class::Tiny" || module == "Class::Tiny::RW") record().object_system = ObjectSystem::ClassTiny;
  else if (module == "Class::Accessor") record().class_accessor = true;
  else if (module == "Mojo::Base") {
    // The import arguments decide whether `has` is installed at all, so loading the module is not
    // enough to set the flag.
    if (classes::read_mojo_base_import(args).has_accessors()) record().mojo_has = true;
  }
  else if (const auto imported = classes::imported_role(module)) {
    // The extra word counts only if Moo or Moose is already on record, so the order of the `use`
    // lines matters: with the role-importing module first, has_word stays empty. has_word is a
    // view, so the text assigned to it must outlive the record.
    auto& r = record();
    if (r.object_system == ObjectSystem::Moo || r.object_system == ObjectSystem::Moose) r.has_word = imported->has_word;
  }
  else if (module == "Dancer") record().web_framework = WebFramework::Dancer;
  else if (module == "Dancer2" || module == "Dancer2::Core") record().web_framework = WebFramework::Dancer2;
  else if (module == "Mojolicious::Lite") record().web_framework = WebFramework::MojoliciousLite;
  else if (module == "Plack::Builder") record().web_framework = WebFramework::PlackBuilder;
  else if (module == "AnyEvent") record().event_loop = EventLoop::AnyEvent;
  else if (module == "EV") record().event_loop = EventLoop::EV;
  else if (module == "Future") record().event_loop = EventLoop::Future;
  else if (module == "Future::XS") record().event_loop = EventLoop::FutureXS;
  else if (module == "Promise") record().event_loop = EventLoop::Promise;
  else if (module == "Promise::XS") record().event_loop = EventLoop::PromiseXS;
  else if (module == "POE" || module.starts_with("POE::")) record().event_loop = EventLoop::POE;
  else if (module == "IO::Async" || module.starts_with("IO::Async::")) record().event_loop = EventLoop::IOAsync;
  else if (module == "Mojo::Redis") record().event_loop = EventLoop::MojoRedis;
  else if (module == "Mojo::Pg") record().event_loop = EventLoop::MojoPg;
  else if ((module == "base" || module == "parent") && !args.empty()) {
    // Arguments may arrive as one quote-word token: look at its words too.
    std::vector<std::string> names;
    for (const std::string& arg : args) {
      // For "qw(Class::Accessor Other)" the prefix is cut, then the delimiters and blanks at both
      // ends, and the remaining words are split. An ordinary argument goes through the name
      // normaliser instead.
      if (arg.starts_with("qw") && arg.size() > 2) {
        std::string_view t = std::string_view(arg).substr(2);
        while (!t.empty() && std::string_view("([{/<|! ").find(t.front()) != std::string_view::npos) t.remove_prefix(1);
        while (!t.empty() && std::string_view(")]}/|!> ").find(t.back()) != std::string_view::npos) t.remove_suffix(1);
        for (std::string_view w : split_words(t)) names.emplace_back(w);
      } else if (auto name = normalize_symbol_name(arg)) {
        names.push_back(std::move(*name));
      }
    }
    // Only these two parents change the record; other base classes have no effect in this method.
    // Both tests run, so one list can set both marks.
    if (std::find(names.begin(), names.end(), "Class::Accessor") != names.end()) record().class_accessor = true;
    if (std::find(names.begin(), names.end(), "Catalyst::Controller") != names.end())
      mark_catalyst_controller_package(table_.current_package);
  }
}

// Either the mark left by a parent or the package name is enough. The name test needs no record,
// so MyApp::Controller::Root qualifies even when it loads nothing known.
bool SymbolExtractor::current_package_is_catalyst_controller() const {
  if (const FrameworkContext* c = current_context(); c && c->catalyst_controller) return true;
  return is_controller_name(table_.current_package);
}

// Appends to the caller's attributes and documentation and leaves both alone when no Catalyst
// attribute is found. Path('/x') with Args(1) gives the kind "Path" and the text "Catalyst action
// (Path; Args(1))". Whether the package is a controller is not tested here;
// current_package_is_catalyst_controller answers that.
void SymbolExtractor::add_catalyst_action_details(const std::vector<std::string>& sub_attributes,
                                                  std::vector<std::string>& attributes,
                                                  std::optional<std::string>& documentation) const {
  const auto metadata = catalyst_action_metadata(sub_attributes);
  if (!metadata) return;
  const auto& [kind, list] = *metadata;
  attributes.emplace_back("framework=Catalyst");
  attributes.emplace_back("catalyst_controller=true");
  attributes.emplace_back("catalyst_action=true");
  attributes.push_back("catalyst_action_kind=" + kind);
  if (!list.empty()) attributes.push_back("catalyst_action_attributes=" + join(list, ", "));
  std::string text = list.empty() ? "Catalyst action (" + kind + ")" : "Catalyst action (" + kind + "; " + join(list, ", ") + ")";
  // Documentation already collected for the sub is kept, and the action text follows on a new
  // line.
  documentation = documentation ? *documentation + "\n" + text : text;
}

// Each parameter is declared as if by `my`, at the variable's own location. A parameter without a
// variable is skipped, and a node that is not a signature does nothing.
void SymbolExtractor::register_signature_params(const Node& signature) {
  const auto* sig = signature.kind.get_if<Signature>();
  if (!sig) return;
  for (const Node& param : sig->parameters) {
    if (const Node* variable = parameter_variable(param)) handle_variable_declaration("my", *variable, {}, variable->location, std::nullopt);
  }
}

// ---- statement shapes

void SymbolExtractor::schedule_shape(std::initializer_list<const Node*> nodes, const std::vector<Node>& statements,
                                     std::size_t next, std::vector<Work>& work) {
  // The work list is a stack, so what must run last is pushed first: the remaining statements,
  // then the nodes in reverse. The nodes are then visited left to right before the walk resumes at
  // `next`. Each pointer in `nodes` is dereferenced and must not be null.
  work.push_back(Work::statements(statements, next));
  for (auto it = std::rbegin(nodes); it != std::rend(nodes); ++it) work.push_back(Work::visit(**it));
}

// Tries the framework shapes in turn and stops at the first that fits. True means the statement
// was handled, perhaps together with the next one, and the rest of the list is already queued.
// False means nothing was queued and the caller must walk the statement itself. A new shape has to
// keep this bargain, or statements are walked twice or not at all.
bool SymbolExtractor::visit_statement_shape(const std::vector<Node>& statements, std::size_t index,
                                            std::vector<Work>& work) {
  const Node& statement = statements[index];
  // A keyword and its operand can arrive as two statements, a bare word and then an expression, so
  // most shapes below test both forms. pair_span covers the two together and falls back to the
  // statement itself at the end of the list.
  const Node* next = index + 1 < statements.size() ? &statements[index + 1] : nullptr;
  const base::ByteSpan pair_span = next ? base::ByteSpan{statement.location.start, next->location.end} : statement.location;
  const std::string& package = table_.current_package;

  // 1. A Class::Tiny hash after its `use`.
  if (const auto* use = statement.kind.get_if<Use>(); use && (use->module == "Class::Tiny" || use->module == "Class::Tiny::RW")) {
    // This shape comes before the record is looked up, because the package may have none until
    // this `use` is visited. The branch always returns true, so the `use` is not visited a second
    // time by the caller.
    visit_node(statement, work);
    // Braces in statement position can be parsed as a block around the hash, so a block with
    // exactly one statement is looked through.
    const Node* inner = next;
    if (inner)
      if (const auto* block = inner->kind.get_if<Block>(); block && block->statements.size() == 1) inner = &block->statements[0];
    const Node* hash = expression_of(inner);
    if (hash && hash->kind.is<HashLiteral>()) {
      std::vector<std::string> names;
      std::unordered_set<std::string> seen;
      for (const auto& [key, value] : hash->kind.get_if<HashLiteral>()->pairs)
        for (const std::string& name : collect_symbol_names(key)) push_class_tiny_attribute_name(name, names, seen);
      // With names found, the hash statement is used up and the walk resumes two further on.
      // Without any, the next statement is left in place and walked normally.
      if (!names.empty()) {
        synthesize_moo_has_attrs_with_options(names, nullptr, next->location);
        work.push_back(Work::statements(statements, index + 2));
        return true;
      }
    }
    work.push_back(Work::statements(statements, index + 1));
    return true;
  }

  // Each shape below depends on something the package has loaded, so without a record none can
  // match.
  const FrameworkContext* context = current_context();
  if (!context) return false;
  // `has $_ => (...) for qw(a b)`: one attribute per element.
  if (const auto* modifier = statement.kind.get_if<StatementModifier>(); modifier && modifier->statement) {
    const Node* inner = expression_of(modifier->statement.get());
    const auto* has = inner ? inner->kind.get_if<FunctionCall>() : nullptr;
    // Three sources make `has` a keyword: Mojo::Base, an object system with the full keyword set,
    // and Class::Tiny, which sets no object_keywords.
    const bool keyword = context->mojo_has || context->object_keywords || context->object_system == ObjectSystem::ClassTiny;
    auto loop = classes::read_postfix_loop_names(*modifier);
    if (keyword && has && is_has_word(*context, has->name) && loop) {
      // The loop must be on loops_ while the call is read, since synthesize_has_call replaces the
      // loop variable from there. It is popped whether or not that succeeds, so a failed attempt
      // leaves no stale loop for later calls. With qw(a b) the one statement declares a and b.
      loops_.push_back(std::move(*loop));
      const bool done = synthesize_has_call(*has, statement.location, context->mojo_has);
      loops_.pop_back();
      if (done) {
        // The statement is still visited after its attributes are added, so the option values
        // inside it are walked as ordinary code.
        schedule_shape({&statement}, statements, index + 1, work);
        return true;
      }
    }
  }
  const Node* expr = expression_of(&statement);
  if (!expr) return false;
  const Node* next_expr = expression_of(next);
  const auto* call = expr->kind.get_if<FunctionCall>();
  const auto* word = expr->kind.get_if<Identifier>();

  // 3. `has`. Mojo::Base's takes the names first and a default after them.
  const bool has_keyword = context->mojo_has || context->object_keywords || context->object_system == ObjectSystem::ClassTiny;
  // The call is tried only after the keyword test. If no names can be read from it, nothing has
  // been added and the later shapes still get their chance.
  if (has_keyword && call && is_has_word(*context, call->name) && synthesize_has_call(*call, statement.location, context->mojo_has)) {
    schedule_shape({&statement}, statements, index + 1, work);
    return true;
  }
  if (context->object_keywords || context->object_system == ObjectSystem::ClassTiny) {
    // Here `has` stands alone and its operand is the next statement. In a list the last element
    // must be the option hash and those before it are names: 'a', 'b', {...} declares a and b. The
    // walk then visits only the operand, as the bare word has nothing inside it.
    if (word && word->name == "has" && next_expr) {
      if (const auto* list = next_expr->kind.get_if<ArrayLiteral>();
          list && list->elements.size() >= 2 && list->elements.back().kind.is<HashLiteral>()) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i + 1 < list->elements.size(); ++i) {
          auto more = collect_symbol_names(list->elements[i]);
          names.insert(names.end(), more.begin(), more.end());
        }
        if (!names.empty()) {
          synthesize_moo_has_attrs_with_options(names, &list->elements.back().kind.get_if<HashLiteral>()->pairs, pair_span);
          schedule_shape({next}, statements, index + 2, work);
          return true;
        }
      } else if (const auto* hash = next_expr->kind.get_if<HashLiteral>()) {
        // Not strict: in the hash after a bare `has`, a plain key is itself the attribute name.
        synthesize_moo_has_pairs(hash->pairs, pair_span, false);
        schedule_shape({next}, statements, index + 2, work);
        return true;
      }
    }
    if (const auto* hash = expr->kind.get_if<HashLiteral>()) {
      // `has [qw(a b)] => ...` can be parsed as a hash whose key is an index expression, with
      // `has` as the thing indexed and the names as the index. One such key marks the whole
      // statement as a declaration.
      const bool bracketed = std::any_of(hash->pairs.begin(), hash->pairs.end(), [](const auto& pair) {
        const auto* b = pair.first.kind.template get_if<Binary>();
        const auto* left = b && b->op == "[]" ? b->left->kind.template get_if<Identifier>() : nullptr;
        return left && left->name == "has";
      });
      if (bracketed) {
        // Strict, because the keyword sits inside the key here: a key without `has` in front of
        // its brackets declares nothing.
        synthesize_moo_has_pairs(hash->pairs, statement.location, true);
        schedule_shape({&statement}, statements, index + 1, work);
        return true;
      }
    }
  }

  // The modified method gets a subroutine symbol in the current package, although its body may
  // live in a parent or role. The modifier word is kept as declaration and attribute, which tells
  // it apart from a real definition.
  const auto modifier_symbol = [&](const std::string& modifier, const std::string& name, base::ByteSpan span) {
    add(Symbol{.name = name, .qualified_name = qualify(package, name), .kind = SymbolKind::Subroutine, .location = span,
               .declaration = modifier, .documentation = "Method modifier `" + modifier + "` for `" + name + "`",
               .attributes = {"modifier=" + modifier}});
  };

  if (context->object_keywords) {
    // 4. Method modifiers.
    if (call && is_moose_method_modifier(call->name)) {
      const auto names = names_of_args(call->args);
      if (!names.empty()) {
        for (const std::string& name : names) modifier_symbol(call->name, name, statement.location);
        schedule_shape({&statement}, statements, index + 1, work);
        return true;
      }
    }
    // In the two-statement form the method names are the hash keys and the values are their code.
    // Only the hash is visited afterwards, and the walk skips past both statements.
    if (word && is_moose_method_modifier(word->name) && next_expr && next_expr->kind.is<HashLiteral>()) {
      for (const auto& [key, value] : next_expr->kind.get_if<HashLiteral>()->pairs)
        for (const std::string& name : collect_symbol_names(key)) modifier_symbol(word->name, name, pair_span);
      schedule_shape({next}, statements, index + 2, work);
      return true;
    }
    // 5. Roles and parents.
    const auto relation = [&](std::string_view w) -> std::optional<SymbolKind> {
      if (w == "with") return SymbolKind::Role;
      if (w == "extends") return SymbolKind::Class;
      return std::nullopt;
    };
    // Names after `with` and `extends` become references, not definitions. Catalyst::Controller
    // among them marks the package just as `use parent` does, so both ways of inheriting lead to
    // the same action details.
    const auto record_relations = [&](const std::vector<std::string>& names, SymbolKind kind, base::ByteSpan span) {
      if (std::find(names.begin(), names.end(), "Catalyst::Controller") != names.end())
        mark_catalyst_controller_package(package);
      for (const std::string& name : names) reference(name, kind, span);
    };
    if (call)
      if (const auto kind = relation(call->name)) {
        const auto names = names_of_args(call->args);
        if (!names.empty()) {
          record_relations(names, *kind, statement.location);
          // Unlike `has`, this statement is not queued for a visit: the names recorded above are
          // all that is taken from it.
          work.push_back(Work::statements(statements, index + 1));
          return true;
        }
      }
    if (word && next_expr)
      if (const auto kind = relation(word->name)) {
        const auto names = collect_symbol_names(*next_expr);
        if (!names.empty()) {
          record_relations(names, *kind, pair_span);
          work.push_back(Work::statements(statements, index + 2));
          return true;
        }
      }
    // 6. Required methods.
    const auto required = [&](const std::vector<std::string>& names, base::ByteSpan span) {
      // A required method is added like a subroutine of the role, so its name resolves there
      // although the role has no body for it. The "requires" marks keep it distinguishable from a
      // definition.
      for (const std::string& name : names)
        add(Symbol{.name = name, .qualified_name = qualify(package, name), .kind = SymbolKind::Subroutine,
                   .location = span, .declaration = "requires",
                   .documentation = "Required method `" + name + "` from role", .attributes = {"requires=true"}});
    };
    if (call && call->name == "requires") {
      const auto names = names_of_args(call->args);
      if (!names.empty()) {
        required(names, statement.location);
        work.push_back(Work::statements(statements, index + 1));
        return true;
      }
    }
    if (word && word->name == "requires" && next_expr) {
      const auto names = collect_symbol_names(*next_expr);
      if (!names.empty()) {
        required(names, pair_span);
        work.push_back(Work::statements(statements, index + 2));
        return true;
      }
    }
  }

  // 7. Class::Accessor.
  if (context->class_accessor)
    if (const auto* m = expr->kind.get_if<MethodCall>();
        m && (m->method == "mk_accessors" || m->method == "mk_ro_accessors" || m->method == "mk_rw_accessors" ||
              m->method == "mk_wo_accessors")) {
      const auto names = names_of_args(m->args);
      if (!names.empty()) {
        // A name repeated in one call gives one accessor. The object the method is called on is
        // not examined, so the accessors go to the current package.
        std::unordered_set<std::string> seen;
        for (const std::string& name : names)
          if (seen.insert(name).second)
            add(Symbol{.name = name, .qualified_name = qualify(package, name), .kind = SymbolKind::Subroutine,
                       .location = statement.location, .declaration = m->method,
                       .documentation = "Generated accessor (Class::Accessor)",
                       .attributes = {"framework=Class::Accessor"}});
        schedule_shape({&statement}, statements, index + 1, work);
        return true;
      }
    }

  // 8. Routes.
  if (context->web_framework) {
    // The path serves as both name and qualified name, with no package in front. `get '/users'` in
    // any package gives the symbol "/users" documented as "GET /users".
    const auto route = [&](std::string_view route_word, std::string_view verb, const std::string& path, base::ByteSpan span) {
      add(Symbol{.name = path, .qualified_name = path, .kind = SymbolKind::Subroutine, .location = span,
                 .declaration = std::string(route_word), .documentation = std::string(verb) + " " + path,
                 .attributes = {"http_method=" + std::string(verb)}});
    };
    if (call && !call->args.empty())
      if (const auto verb = http_method(call->name))
        if (const auto* s = call->args.front().kind.get_if<String>())
          if (const auto path = normalize_symbol_name(s->value)) {
            route(call->name, *verb, *path, statement.location);
            // Only for Dancer and Dancer2 is the second argument read as a handler name, and only
            // its first name becomes a reference. The statement is visited afterwards, so an
            // inline handler is still walked.
            const bool dancer = context->web_framework == WebFramework::Dancer || context->web_framework == WebFramework::Dancer2;
            if (dancer && call->args.size() > 1) {
              const auto handler = collect_symbol_names(call->args[1]);
              if (!handler.empty()) reference(handler.front(), SymbolKind::Subroutine, call->args[1].location);
            }
            schedule_shape({&statement}, statements, index + 1, work);
            return true;
          }
    if (word && next_expr)
      if (const auto verb = http_method(word->name))
        if (const auto* hash = next_expr->kind.get_if<HashLiteral>(); hash && !hash->pairs.empty())
          if (const auto* s = hash->pairs.front().first.kind.get_if<String>())
            if (const auto path = normalize_symbol_name(s->value)) {
              // In the two-statement form the path is the first key of the hash. It must be a
              // string literal, as in the call form; a path held in a variable gives no route
              // symbol.
              route(word->name, *verb, *path, pair_span);
              schedule_shape({next}, statements, index + 2, work);
              return true;
            }
  }
  // Nothing has been queued on the way here, so the caller can walk the statement as ordinary
  // code.
  return false;
}

// ---- `has`

void SymbolExtractor::synthesize_moo_has_attrs_with_options(const std::vector<std::string>& names, const Pairs* pairs,
                                                            base::ByteSpan span) {
  // Option texts are written in this fixed order, so two declarations with the same options in a
  // different order get equal attribute lists. An option missing from the list leaves no text on
  // the symbols.
  static constexpr std::string_view kOptionOrder[] = {"is",      "isa",    "required", "lazy",     "builder", "default",
                                                      "reader",  "writer", "accessor", "predicate", "clearer", "handles"};
  std::map<std::string, std::string, std::less<>> options;
  if (pairs)
    for (const auto& [key, value] : *pairs) {
      const auto key_names = collect_symbol_names(key);
      if (key_names.empty()) continue;
      options[key_names.front()] = value_summary(value);
    }
  std::vector<std::string> option_texts;
  for (std::string_view option : kOptionOrder)
    if (const auto it = options.find(option); it != options.end()) option_texts.push_back(std::string(option) + "=" + it->second);

  // Gives the value node itself. The map above holds only text summaries, while the steps below
  // must tell a flag from a name, a sub or a hash.
  const auto first_value = [&](std::string_view option) -> const Node* {
    if (!pairs) return nullptr;
    for (const auto& [key, value] : *pairs) {
      const auto key_names = collect_symbol_names(key);
      if (!key_names.empty() && key_names.front() == option) return &value;
    }
    return nullptr;
  };
  // A flag is 1 or true, as a number, a string or a bare word, with letter case ignored in the
  // last two. It separates `predicate => 1`, where the method name is derived, from `predicate =>
  // 'has_it'`, where it is given.
  const auto is_flag = [](const Node& value) {
    if (const auto* n = value.kind.get_if<Number>()) return base::trim(n->value) == "1";
    if (const auto* s = value.kind.get_if<String>()) {
      const std::string v = base::ascii_lower(normalize_symbol_name(s->value).value_or(""));
      return v == "1" || v == "true";
    }
    if (const auto* id = value.kind.get_if<Identifier>()) {
      const std::string v = base::ascii_lower(base::trim(id->name));
      return v == "1" || v == "true";
    }
    return false;
  };

  // `members` gathers each method the declaration generates, in order and once. `reader => 'size'`
  // on an attribute named size therefore gives one method symbol, not two.
  std::vector<std::string> members;
  std::unordered_set<std::string> seen;
  const auto add_member = [&](std::string name) {
    if (seen.insert(name).second) members.push_back(std::move(name));
  };
  // The set gives names in alphabetical order, so the symbols do not depend on the order inside
  // the option value.
  const auto sorted_names = [](const Node& value) {
    std::set<std::string> sorted;
    for (std::string& n : collect_symbol_names(value)) sorted.insert(std::move(n));
    return sorted;
  };
  for (std::string_view option : {"accessor", "reader", "writer", "predicate", "clearer", "builder"}) {
    const Node* value = first_value(option);
    if (!value) continue;
    // Moo installs a `builder => sub {...}` as `_build_NAME`.
    const auto* code = value->kind.get_if<Subroutine>();
    // A flag on `predicate`, `clearer` or `builder` gives one derived method for each attribute.
    // On `accessor`, `reader` or `writer` it gives no method, and the loop moves on so that the 1
    // is not read as a name. An unnamed sub under `builder` is handled like a flag.
    if (is_flag(*value) || (option == "builder" && code && !code->name)) {
      if (option == "predicate" || option == "clearer" || option == "builder")
        for (const std::string& name : names) add_member(classes::flag_method_name(option, name));
      continue;
    }
    for (const std::string& name : sorted_names(*value)) add_member(name);
  }
  if (const Node* handles = first_value("handles")) {
    // With a hash only the keys count, since they are the methods this class gains: `{ size =>
    // 'count' }` adds size. In the list form the words themselves are the methods.
    std::set<std::string> sorted;
    if (const auto* hash = handles->kind.get_if<HashLiteral>()) {
      for (const auto& [key, value] : hash->pairs)
        for (std::string& n : collect_symbol_names(key)) sorted.insert(std::move(n));
    } else {
      sorted = sorted_names(*handles);
    }
    for (const std::string& name : sorted) add_member(name);
  }
  // The method named after the attribute, as `is` makes it: a reader for
  // ro/lazy/rwp unless `reader` names another, an accessor for rw unless
  // `accessor` (or both `reader` and `writer`) take its place, none for
  // bare. Moo's rwp adds the private writer `_set_NAME`.
  std::string is;
  // The stored value is source-like text and may carry quotes, so blanks and quotes are stripped
  // and letters lowered before comparing. Without an `is` option the string stays empty and takes
  // the last branch below.
  if (const auto it = options.find("is"); it != options.end()) {
    std::string_view v = base::trim(it->second);
    while (!v.empty() && (v.front() == '\'' || v.front() == '"')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\'' || v.back() == '"')) v.remove_suffix(1);
    is = base::ascii_lower(base::trim(v));
  }
  const bool reader = options.contains("reader"), writer = options.contains("writer"),
             accessor = options.contains("accessor");
  // Worked cases: `rw` with only `reader => 'get_x'` still gives x, because the reader alone does
  // not replace the accessor; adding `writer => 'set_x'` removes it. `ro` with that reader gives
  // only get_x. With no `is`, any one of the three options is enough to drop the method x.
  bool named_after_attribute = false;
  if (is == "ro" || is == "lazy" || is == "rwp") named_after_attribute = !reader;
  else if (is == "rw") named_after_attribute = !accessor && !(reader && writer);
  else if (is != "bare") named_after_attribute = !accessor && !reader && !writer;
  if (named_after_attribute)
    for (const std::string& name : names) add_member(name);
  // An attribute x under `rwp` gains _set_x besides its reader. An explicit `writer` was already
  // added above under its own name and replaces the derived one.
  if (is == "rwp" && !writer)
    for (const std::string& name : names) add_member("_set_" + name);

  const std::string& package = table_.current_package;
  // The attribute itself is a scalar symbol and its methods are subroutine symbols, so a name can
  // appear twice with different kinds. Both carry the same option texts.
  for (const std::string& name : names)
    add(Symbol{.name = name, .qualified_name = qualify(package, name), .kind = SymbolKind::ScalarVariable,
               .location = span, .declaration = "has", .documentation = "Moo/Moose attribute `" + name + "`",
               .attributes = option_texts});

  // The type comes before the access mode: Int and ro give "Moo/Moose accessor (isa: Int, ro)",
  // with each value written as value_summary returns it. With neither option the general sentence
  // is used.
  std::vector<std::string> details;
  if (const auto it = options.find("isa"); it != options.end()) details.push_back("isa: " + it->second);
  if (const auto it = options.find("is"); it != options.end()) details.push_back(it->second);
  const std::string documentation =
      details.empty() ? "Generated accessor from Moo/Moose `has`" : "Moo/Moose accessor (" + join(details, ", ") + ")";
  // Predicates, clearers, builders and delegated methods pass through this loop too, so they share
  // the accessor's documentation and the span of the whole declaration.
  for (const std::string& member : members)
    add(Symbol{.name = member, .qualified_name = qualify(package, member), .kind = SymbolKind::Subroutine,
               .location = span, .declaration = "has", .documentation = documentation, .attributes = option_texts});
}

// Reads one `has` call and adds its symbols in the Mojo::Base or the Moo manner. False means no
// names could be read and no symbol was added, so the caller may try another shape.
bool SymbolExtractor::synthesize_has_call(const FunctionCall& call, base::ByteSpan span, bool mojo) {
  const classes::HasCall has = classes::read_has_call(call.args);
  if (!has.names) return false;
  // A name that is a loop variable is replaced by the loop's elements, using the loops now on
  // loops_. The result can be empty even though the call has a names argument.
  const std::vector<std::string> names = classes::names_in_loops(*has.names, loops_);
  if (names.empty()) return false;
  // Inside a loop, the symbols are placed in the scope held first in loop_scopes_ rather than in
  // that of the loop body.
  if (!loop_scopes_.empty()) scope_override_ = loop_scopes_.front();
  if (mojo) synthesize_mojo_has(names, span);
  else synthesize_moo_has_attrs_with_options(names, &has.options(), span);
  // The override must be cleared before returning. Left set, it would also move later, unrelated
  // symbols into that scope, so an early return must not be added between the two lines.
  scope_override_.reset();
  return true;
}

// Each name gives two symbols, the attribute and a method that both reads and sets. The default
// after the names takes no part here, and there are no options that could rename the method.
void SymbolExtractor::synthesize_mojo_has(const std::vector<std::string>& names, base::ByteSpan span) {
  const std::string& package = table_.current_package;
  for (const std::string& name : names) {
    add(Symbol{.name = name, .qualified_name = qualify(package, name), .kind = SymbolKind::ScalarVariable,
               .location = span, .declaration = "has", .documentation = "Mojo::Base attribute `" + name + "`"});
    add(Symbol{.name = name, .qualified_name = qualify(package, name), .kind = SymbolKind::Subroutine,
               .location = span, .declaration = "has",
               .documentation = "Generated accessor from Mojo::Base `has` (reads, or sets and returns the object)"});
  }
}

// Each pair can declare several attributes, which then share the options in its value. A pair
// whose value is not a hash is skipped without affecting the others. `strict` decides whether a
// key without the `has [...]` form counts.
void SymbolExtractor::synthesize_moo_has_pairs(const Pairs& pairs, base::ByteSpan span, bool strict) {
  for (const auto& [key, value] : pairs) {
    const Node* names_node = nullptr;
    if (const auto* b = key.kind.get_if<Binary>(); b && b->op == "[]") {
      if (const auto* left = b->left->kind.get_if<Identifier>(); left && left->name == "has") names_node = b->right.get();
    }
    // In strict mode names_node stays null for a plain key, and the pair is passed over on the
    // next line.
    if (!names_node && !strict) names_node = &key;
    if (!names_node) continue;
    const auto names = collect_symbol_names(*names_node);
    if (const auto* options = value.kind.get_if<HashLiteral>(); options && !names.empty())
      synthesize_moo_has_attrs_with_options(names, &options->pairs, span);
  }
}

// Reads attribute names from the argument tokens of the `use` itself: plain words, quote-word
// lists and hashes of defaults, in any mixture. All of them feed the same names and seen pair, so
// an attribute listed in a word list and again in the hash is declared once.
void SymbolExtractor::synthesize_class_tiny_use_attrs(const std::vector<std::string>& args, base::ByteSpan span) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = base::trim(args[i]);
    if (a.empty() || a == "," || a == "=>" || a == "}") continue;
    // For the tokens + { c => 1 } the index first steps onto the brace and the inner loop then
    // starts at c. c is followed by the arrow and is added, 1 is not, and the closing brace takes
    // the depth to 0. The outer loop goes on after that brace.
    if (a == "{" || a == "+{" || (a == "+" && i + 1 < args.size() && base::trim(args[i + 1]) == "{")) {
      if (a == "+") ++i;
      int depth = 1;
      for (++i; i < args.size(); ++i) {
        const std::string_view t = base::trim(args[i]);
        if (t == "{" || t == "+{") {
          ++depth;
        } else if (t == "}") {
          if (--depth == 0) break;
        } else if (depth == 1 && i + 1 < args.size() && base::trim(args[i + 1]) == "=>") {
          push_class_tiny_attribute_name(t, names, seen);
          ++i;
        }
      }
      continue;
    }
    // "qw(a b)" has 7 characters: skipping 3 and taking 7 - 4 = 3 leaves "a b".
    if (a.size() > 2 && a.starts_with("qw(") && a.ends_with(')')) {
      for (std::string_view w : split_words(a.substr(3, a.size() - 4))) push_class_tiny_attribute_name(w, names, seen);
      continue;
    }
    // For other delimiters the third character is the opener. In "qw/a b/" the first slash is at 2
    // and the last at 6, leaving "a b". Requiring first < last keeps a single slash from serving
    // as both ends.
    if (a.size() > 2 && a.starts_with("qw")) {
      const char open = a[2], close = closing_for(open);
      const std::size_t first = a.find(open), last = a.rfind(close);
      if (first != std::string_view::npos && last != std::string_view::npos && first < last) {
        for (std::string_view w : split_words(a.substr(first + 1, last - first - 1))) push_class_tiny_attribute_name(w, names, seen);
        continue;
      }
    }
    if (const auto name = normalize_class_tiny_attribute_name(a)) push_class_tiny_attribute_name(*name, names, seen);
  }
  // No options are passed, so each attribute gets just the method of its own name.
  if (!names.empty()) synthesize_moo_has_attrs_with_options(names, nullptr, span);
}

// ---- constants

void SymbolExtractor::synthesize_use_constant_symbols(const std::vector<std::string>& args, base::ByteSpan span) {
  // All constants of one `use` share its span. They are qualified by the package because `use
  // constant` installs them as package subroutines.
  for (const std::string& name : extract_constant_names_from_use_args(args))
    add(Symbol{.name = name, .qualified_name = qualify(table_.current_package, name), .kind = SymbolKind::Constant,
               .location = span, .declaration = "constant", .documentation = "use constant declaration"});
}

// Adds one constant for a declared variable and returns false, adding nothing, if there is no
// named variable under the wrappers. `our` gives a package-qualified name; any other declarator
// keeps the bare name, as a lexical belongs to no package. The symbol is located at the variable,
// not at the whole declaration.
bool SymbolExtractor::add_constant_wrapper_symbol(const Node& variable, std::vector<std::string> attributes,
                                                  std::string_view declarator, std::string_view declaration,
                                                  std::string_view documentation) {
  const Node* node = &variable;
  // Wrappers can be nested, so each layer is peeled and its attributes are added after those
  // passed in, outermost first.
  while (const auto* w = node->kind.get_if<VariableWithAttributes>()) {
    attributes.insert(attributes.end(), w->attributes.begin(), w->attributes.end());
    node = w->variable.get();
  }
  const auto* v = node->kind.get_if<parser::kinds::Variable>();
  if (!v || v->name.empty()) return false;
  add(Symbol{.name = v->name,
             .qualified_name = declarator == "our" ? qualify(table_.current_package, v->name) : v->name,
             .kind = SymbolKind::Constant, .location = node->location, .declaration = std::string(declaration),
             .documentation = std::string(documentation), .attributes = std::move(attributes)});
  return true;
}

// `call` must be a FunctionCall, as the result of get_if is dereferenced unchecked. Any name other
// than Readonly is documented as Const::Fast, so the caller has to choose the calls it passes in.
bool SymbolExtractor::synthesize_constant_call(const Node& call, std::vector<Work>& work) {
  const auto& k = *call.kind.get_if<FunctionCall>();
  const bool readonly = k.name == "Readonly";
  const std::string_view declaration = readonly ? "Readonly" : "const";
  const std::string_view documentation = readonly ? "Readonly read-only variable" : "Const::Fast read-only variable";
  // Only a call that declares something is a constant declaration; any
  // other is an ordinary call, walked once by the caller.
  const auto declares = [](const Node& n) {
    const Node* v = nullptr;
    if (const auto* d = n.kind.get_if<VariableDeclaration>()) v = d->variable.get();
    else if (const auto* l = n.kind.get_if<VariableListDeclaration>(); l && !l->variables.empty()) v = &l->variables.front();
    while (v && v->kind.is<VariableWithAttributes>()) v = v->kind.get_if<VariableWithAttributes>()->variable.get();
    return v && v->kind.is<parser::kinds::Variable>();
  };
  // This test comes before anything is added or queued, so false here leaves the call entirely to
  // the caller.
  if (std::none_of(k.args.begin(), k.args.end(), declares)) return false;
  bool added = false;
  // Arguments that declare nothing, usually the value, are set aside. The declarations are not
  // queued, since a visit would declare the same variables again as ordinary ones.
  std::vector<const Node*> others;
  for (const Node& arg : k.args) {
    if (const auto* d = arg.kind.get_if<VariableDeclaration>()) {
      std::vector<std::string> attributes = readonly ? d->attributes : std::vector<std::string>{};
      added |= add_constant_wrapper_symbol(*d->variable, std::move(attributes), d->declarator, declaration, documentation);
    } else if (const auto* l = arg.kind.get_if<VariableListDeclaration>()) {
      for (const Node& v : l->variables)
        added |= add_constant_wrapper_symbol(v, l->attributes, l->declarator, declaration, documentation);
    } else {
      others.push_back(&arg);
    }
  }
  // Pushed in reverse onto the stack, so the remaining arguments are visited in source order.
  for (auto it = others.rbegin(); it != others.rend(); ++it) work.push_back(Work::visit(**it));
  return added;
}

// ---- Plack::Builder and EV

void SymbolExtractor::synthesize_plack_builder_symbols(std::string_view name, const std::vector<Node>& args) {
  // Acts only on `builder` with a block as its first argument, in a package that loaded
  // Plack::Builder. Only calls that are direct statements of that block are read.
  const FrameworkContext* context = current_context();
  if (!context || context->web_framework != WebFramework::PlackBuilder || name != "builder" || args.empty()) return;
  const auto* block = args.front().kind.get_if<Block>();
  if (!block) return;
  // Looks for a symbol with the same name, kind, declaration and attribute. All four must agree,
  // so a real package or sub that shares the name does not suppress the generated one.
  const auto has_symbol = [&](const std::string& symbol_name, SymbolKind kind, std::string_view declaration,
                              const std::string& attribute) {
    // Set before the lookup and whatever its result, since a miss also makes the outcome depend on
    // what the table already holds.
    read_table_ = true;
    const auto it = table_.symbols.find(std::string_view(symbol_name));
    if (it == table_.symbols.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](const Symbol& s) {
      return s.kind == kind && s.declaration == declaration &&
             std::find(s.attributes.begin(), s.attributes.end(), attribute) != s.attributes.end();
    });
  };
  for (const Node& statement : block->statements) {
    const Node* expr = expression_of(&statement);
    const auto* call = expr ? expr->kind.get_if<FunctionCall>() : nullptr;
    if (!call || call->args.empty()) continue;
    if (call->name == "enable") {
      const auto names = collect_symbol_names(call->args.front());
      if (names.empty()) continue;
      // `enable 'Static'` means Plack::Middleware::Static, so a name without "::" gets the prefix
      // and any other is taken as written.
      const std::string full = names.front().find("::") != std::string::npos ? names.front() : "Plack::Middleware::" + names.front();
      const std::string middleware = "middleware=" + full;
      if (has_symbol(full, SymbolKind::Package, "enable", middleware)) continue;
      add(Symbol{.name = full, .qualified_name = full, .kind = SymbolKind::Package, .location = statement.location,
                 .declaration = "enable", .documentation = "PSGI middleware " + full,
                 .attributes = {"framework=Plack::Builder", middleware}});
    } else if (call->name == "mount") {
      const auto names = collect_symbol_names(call->args.front());
      if (names.empty() || names.front().empty()) continue;
      const std::string& path = names.front();
      std::string target = call->args.size() > 1 ? value_summary(call->args[1]) : std::string();
      // A mount with no target, or one that value_summary returns no text for, is shown with $app,
      // so the documentation still has both sides of the arrow.
      if (target.empty()) target = "$app";
      const std::string mount_path = "mount_path=" + path;
      // The path alone decides what is a repeat. A second mount of the same path adds nothing,
      // even if its target differs.
      if (has_symbol(path, SymbolKind::Subroutine, "mount", mount_path)) continue;
      add(Symbol{.name = path, .qualified_name = path, .kind = SymbolKind::Subroutine, .location = statement.location,
                 .declaration = "mount", .documentation = "PSGI mount " + path + " -> " + target,
                 .attributes = {"framework=Plack::Builder", mount_path, "mount_target=" + target}});
    }
  }
}

// Adds a symbol for an EV watcher function the first time its name is met in a package that loaded
// EV. The span is that of this first use, because later ones find the symbol in the table and
// return.
void SymbolExtractor::synthesize_ev_symbols(std::string_view name, base::ByteSpan span) {
  const FrameworkContext* context = current_context();
  if (!context || context->event_loop != EventLoop::EV || !name.starts_with("EV::")) return;
  // The prefix test above makes it valid to cut 4 characters: "EV::timer" leaves "timer". Names
  // outside the four listed on the next line get no symbol.
  const std::string_view api = name.substr(4);
  if (api != "io" && api != "idle" && api != "timer" && api != "signal") return;
  read_table_ = true;
  if (const auto it = table_.symbols.find(name); it != table_.symbols.end() &&
      std::any_of(it->second.begin(), it->second.end(), [](const Symbol& s) {
        return s.kind == SymbolKind::Subroutine && s.declaration == "framework=EV";
      }))
    return;
  add(Symbol{.name = std::string(name), .qualified_name = std::string(name), .kind = SymbolKind::Subroutine,
             .location = span, .declaration = "framework=EV",
             .documentation = "Synthetic EV API `" + std::string(api) + "`",
             .attributes = {"framework=EV", "ev_api=" + std::string(api)}});
}

// Adds the namespace EV itself as a class, once for the whole table. The check compares the
// declaration text as well as the kind, so a class named EV that the source declares does not
// count as the generated one.
void SymbolExtractor::synthesize_ev_framework_symbol(base::ByteSpan span) {
  const FrameworkContext* context = current_context();
  if (!context || context->event_loop != EventLoop::EV) return;
  read_table_ = true;
  if (const auto it = table_.symbols.find(std::string_view("EV")); it != table_.symbols.end() &&
      std::any_of(it->second.begin(), it->second.end(), [](const Symbol& s) {
        return s.kind == SymbolKind::Class && s.declaration == "framework=EV";
      }))
    return;
  add(Symbol{.name = "EV", .qualified_name = "EV", .kind = SymbolKind::Class, .location = span,
             .declaration = "framework=EV", .documentation = "Synthetic EV namespace", .attributes = {"framework=EV"}});
}

} // namespace vandrel::semantic
