// Structural sources: type constraints after `isa =>` in a `has`, Object::Pad
// constructor parameters inside `Pkg->new(`, and hash keys gathered from the
// document's assignments to the hash.
#include "ide/completion/sources.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "lexer/unicode.hpp"
#include "semantic/docs/builtin_docs.hpp"

#include <array>
#include <set>

namespace vandrel::ide::completion {

namespace {

bool structural_ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool structural_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Identifier characters of a hash key: ASCII word characters and Unicode
// letters and digits.
std::size_t structural_identifier_run(std::string_view s, std::size_t from) {
  // The answer is a length in bytes, not characters, so callers can add it straight to an offset.
  // It is 0 when the first character does not qualify, and U+FFFD ends the run.
  std::size_t i = from;
  while (i < s.size()) {
    const auto c = base::decode_utf8(s, i);
    const bool ok = c.cp < 0x80 ? structural_ascii_word(static_cast<char>(c.cp))
                                : (c.cp != 0xFFFD && lexer::is_unicode_alphanumeric(c.cp));
    if (!ok) break;
    i += c.len;
  }
  return i - from;
}

// These names are also the keys for the documentation lookup in add_has_type_completions, which
// skips a name that has no entry there.
constexpr std::array<std::string_view, 28> kMooseBuiltinTypes{
    "Any",     "Item",      "Undef",      "Defined",    "Value",   "Bool",     "Str",
    "Num",     "Int",       "ClassName",  "RoleName",   "Ref",     "ScalarRef", "ArrayRef",
    "HashRef", "CodeRef",   "RegexpRef",  "GlobRef",    "FileHandle", "Object", "Maybe",
    "InstanceOf", "ConsumerOf", "HasMethods", "Dict",   "Tuple",   "Map",      "Enum"};

// The key text before "=>" in a list: a quoted text, or a bare word.
std::optional<std::string> structural_list_key(std::string_view key) {
  key = base::trim(key, base::unicode_white_space);
  // The minimum of 3 leaves at least one character between the quotes, so an empty quoted key is
  // refused. Quotes inside the text are not unescaped.
  if (key.size() >= 3 && (key.front() == '\'' || key.front() == '"') && key.back() == key.front())
    return std::string(key.substr(1, key.size() - 2));
  // The run must cover the whole text: "name" is a key, while "$name" and "a b" are not.
  if (!key.empty() && structural_identifier_run(key, 0) == key.size()) return std::string(key);
  return std::nullopt;
}

} // namespace

// In "hash has" the match at 0 fails because "h" follows it; the search goes on from 1 and answers
// 5.
std::optional<std::size_t> find_keyword(std::string_view text) {
  std::size_t from = 0;
  while (true) {
    const auto at = text.find("has", from);
    if (at == std::string_view::npos) return std::nullopt;
    const bool before_ok = at == 0 || !structural_ascii_word(text[at - 1]);
    const bool after_ok = at + 3 >= text.size() || !structural_ascii_word(text[at + 3]);
    if (before_ok && after_ok) return at;
    from = at + 1;
  }
}

void add_has_type_completions(CompletionItems& items, const CompletionContext& context, const ImportMap& import_map) {
  // The opening quote may be part of the prefix; dropping it lets "'Arr" match ArrayRef.
  std::string_view prefix = base::trim(context.prefix, base::unicode_white_space);
  while (!prefix.empty() && (prefix[0] == '\'' || prefix[0] == '"')) prefix.remove_prefix(1);
  std::set<std::string, std::less<>> seen;
  // Starting from the labels already in the list keeps this source from repeating them. Built-in
  // types are offered before imported ones, so a built-in wins when both have the same name.
  for (const auto& item : items) seen.insert(item.label);
  auto offer = [&](std::string_view name, std::string detail, std::string documentation) {
    if (!seen.insert(std::string(name)).second) return;
    CompletionItem item;
    item.label = std::string(name);
    item.kind = CompletionKind::Module;
    item.detail = std::move(detail);
    item.documentation = std::move(documentation);
    item.insert_text = item.label;
    item.sort_text = "0t_" + item.label;
    item.filter_text = item.label;
    item.text_edit_range = std::pair{context.prefix_start, context.position};
    items.push_back(std::move(item));
  };
  for (const auto name : kMooseBuiltinTypes) {
    if (!name.starts_with(prefix)) continue;
    const auto doc = semantic::docs::get_moose_type_documentation(name);
    if (!doc) continue;
    std::string documentation(doc->signature);
    documentation += "\n\n";
    documentation += doc->description;
    offer(name, "Built-in Moose type", std::move(documentation));
  }
  for (const auto& [module, names] : import_map) {
    for (const auto& name : names) {
      // Imports hold functions as well as types; only names with an ASCII capital first or a "::"
      // inside are taken for types.
      const bool type_like = (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') || name.find("::") != std::string::npos;
      if (!type_like || !std::string_view(name).starts_with(prefix)) continue;
      offer(name, "Imported type from " + module, "Imported from `" + module + "`.");
    }
  }
}

// Looks only at the current statement up to the cursor and tries each "->new" from right to left
// until one has an opening parenthesis and a plain package name before it. The package is returned
// only when the cursor stands where a parameter name can be typed.
std::optional<std::string> object_pad_constructor_package(std::string_view text, std::size_t cursor) {
  if (cursor > text.size()) return std::nullopt;
  const std::string_view before = text.substr(0, cursor);
  const auto semicolon = before.rfind(';');
  const std::string_view statement = semicolon == std::string_view::npos ? before : before.substr(semicolon + 1);
  std::size_t search_end = statement.size();
  while (true) {
    const auto at = statement.rfind("->new", search_end);
    if (at == std::string_view::npos) return std::nullopt;
    // The next search must start left of this match. At offset 0 the subtraction would wrap round
    // to a search from the end and the loop would not finish, so last_try ends it instead.
    search_end = at == 0 ? 0 : at - 1;
    const bool last_try = at == 0;
    // Skips the five characters of "->new". A longer method name such as "->new_from(" fails the
    // test below, because "_" stands where the parenthesis should be.
    std::size_t open = at + 5;
    while (open < statement.size() && structural_blank(statement[open])) ++open;
    bool qualifies = open < statement.size() && statement[open] == '(';
    std::string_view receiver;
    if (qualifies) {
      std::string_view head = statement.substr(0, at);
      while (!head.empty() && structural_blank(head.back())) head.remove_suffix(1);
      std::size_t start = head.size();
      // Collects the package name backwards; the apostrophe is Perl's older package separator, as
      // in "Foo'Bar".
      while (start > 0 && (structural_ascii_word(head[start - 1]) || head[start - 1] == ':' || head[start - 1] == '\''))
        --start;
      receiver = base::trim(head.substr(start), base::unicode_white_space);
      // In "$class->new(" the name belongs to a variable, which says nothing about the package.
      const bool sigil = start > 0 && (head[start - 1] == '$' || head[start - 1] == '@' || head[start - 1] == '%');
      qualifies = !receiver.empty() && !sigil;
    }
    // The nearest qualifying call decides. If the cursor turns out to be after its closing
    // parenthesis or inside a value, the answer is nothing and no outer call is tried.
    if (qualifies) {
      const std::string_view args = statement.substr(open + 1);
      // Starts at 1 because the call's own opening parenthesis lies before the arguments.
      int parens = 1, squares = 0, curlies = 0;
      std::size_t argument_start = 0;
      for (std::size_t i = 0; i < args.size(); ++i) {
        switch (args[i]) {
        case '(': ++parens; break;
        case ')':
          if (parens == 1) return std::nullopt; // the call is already closed
          --parens;
          break;
        case '[': ++squares; break;
        case ']': --squares; break;
        case '{': ++curlies; break;
        case '}': --curlies; break;
        case ',':
          // Only a comma outside nested brackets starts a new argument. In "a => [1, 2], na" the
          // first comma is seen with squares at 1 and ignored, so the argument being typed is
          // "na".
          if (parens == 1 && squares == 0 && curlies == 0) argument_start = i + 1;
          break;
        default: break;
        }
      }
      const std::string_view argument = base::trim_start(args.substr(argument_start), base::unicode_white_space);
      if (argument.empty()) return std::string(receiver);
      // Past the "=>" the cursor is in the parameter's value, where names are of no use.
      if (argument.find("=>") != std::string_view::npos) return std::nullopt;
      // Whatever is typed so far must look like a bare name: word characters, colons or white
      // space. A quote, a sigil or an operator means an expression, and the answer is nothing.
      for (std::size_t i = 0; i < argument.size();) {
        const auto c = base::decode_utf8(argument, i);
        const bool ok = (c.cp < 0x80 && (structural_ascii_word(static_cast<char>(c.cp)) || c.cp == ':')) ||
                        base::is_unicode_white_space(c.cp);
        if (!ok) return std::nullopt;
        i += c.len;
      }
      return std::string(receiver);
    }
    if (last_try) return std::nullopt;
  }
}

void add_object_pad_param_completions(CompletionItems& items, const CompletionContext& context,
                                      const std::vector<semantic::classes::ClassModel>& class_models,
                                      std::string_view package) {
  // If several Object::Pad models share the package name, the last one is used.
  const semantic::classes::ClassModel* model = nullptr;
  for (const auto& candidate : class_models)
    if (candidate.name == package && candidate.framework == semantic::classes::FrameworkKind::ObjectPad)
      model = &candidate;
  if (!model) return;
  const std::string_view prefix = base::trim(context.prefix, base::unicode_white_space);
  for (const auto& field : model->fields) {
    // Fields without a param are not settable through the constructor and are left out.
    if (!field.param || !std::string_view(field.name).starts_with(prefix)) continue;
    CompletionItem item;
    item.label = field.name;
    item.kind = CompletionKind::Key;
    item.detail = "Object::Pad constructor parameter";
    item.documentation = "`:param` field for `" + std::string(package) + "->new(...)`.";
    item.insert_text = field.name + " => ";
    item.sort_text = "0f_" + field.name;
    item.filter_text = field.name;
    item.text_edit_range = std::pair{context.prefix_start, context.position};
    items.push_back(std::move(item));
  }
}

namespace {

// The keys assigned to a hash (`%name = (k => ...)`, `$name{k} = ...`) or,
// for a reference, to the hash it holds (`$name = {k => ...}`,
// `$name->{k} = ...`), in the order found, each once.
std::vector<std::string> structural_assigned_keys(std::string_view text, std::string_view name, bool reference) {
  // List assignments are gathered first and element assignments second; the vector keeps that
  // order while the set drops repeats.
  std::vector<std::string> keys;
  std::set<std::string, std::less<>> seen;
  auto take = [&](std::string key) {
    if (seen.insert(key).second) keys.push_back(std::move(key));
  };

  // List assignments: %name = ( key => value, ... ), or $name = { ... }.
  const std::string whole = (reference ? "$" : "%") + std::string(name);
  const char opener = reference ? '{' : '(';
  const char closer = reference ? '}' : ')';
  for (auto at = text.find(whole); at != std::string_view::npos; at = text.find(whole, at + 1)) {
    std::size_t i = at + whole.size();
    while (i < text.size() && structural_blank(text[i])) ++i;
    // Requiring "=" after optional blanks also rejects longer names: a search for "%opt" finds
    // "%opts = (", but the next character is "s".
    if (i >= text.size() || text[i] != '=') continue;
    std::size_t open = std::string_view::npos;
    if (reference) {
      // Only an anonymous hash right after the "=": `$h = $x->{y}` assigns none.
      std::size_t j = i + 1;
      while (j < text.size() && structural_blank(text[j])) ++j;
      if (j < text.size() && text[j] == '{') open = j;
    } else {
      open = text.find('(', i + 1);
    }
    if (open == std::string_view::npos) continue;
    std::size_t close = open + 1;
    // Finds the matching closer by counting this one kind of bracket. When none is found, close
    // ends at the size of the text and the list runs to the end, so keys are still offered while
    // the list is being typed.
    for (int depth = 1; close < text.size(); ++close) {
      if (text[close] == opener) ++depth;
      else if (text[close] == closer && --depth == 0) break;
    }
    std::string_view list = text.substr(open + 1, close - open - 1);
    while (true) {
      // Each round takes the key before the next "=>", then skips its value. For "a => [1, 2], b
      // => 3" the first round takes "a", passes the comma inside the brackets at depth 1 and cuts
      // after the one behind "]"; the second round takes "b".
      const auto arrow = list.find("=>");
      if (arrow == std::string_view::npos) break;
      // The key starts after the last newline, comma or opening bracket before the arrow, so a
      // comment on the line above is not taken as part of it.
      const auto key_start = list.substr(0, arrow).find_last_of(reference ? "\n{," : "\n(,");
      const std::string_view key_text =
          list.substr(key_start == std::string_view::npos ? 0 : key_start + 1,
                      arrow - (key_start == std::string_view::npos ? 0 : key_start + 1));
      if (auto key = structural_list_key(key_text)) take(std::move(*key));
      int depth = 0;
      std::size_t comma = std::string_view::npos;
      for (std::size_t j = arrow + 2; j < list.size(); ++j) {
        const char c = list[j];
        if (c == '(' || c == '[' || c == '{') ++depth;
        else if (c == ')' || c == ']' || c == '}') --depth;
        else if (c == ',' && depth == 0) {
          comma = j;
          break;
        }
      }
      // Without a comma at depth 0 this was the last pair.
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }

  // Element assignments: $name{key} = ..., or $name->{key} = ...
  const std::string element = "$" + std::string(name) + (reference ? "->{" : "{");
  for (auto at = text.find(element); at != std::string_view::npos; at = text.find(element, at + 1)) {
    const std::size_t run_start = at + element.size();
    const std::size_t run = structural_identifier_run(text, run_start);
    // A computed key such as "$h{$k}" has no identifier at the start and cannot be known from the
    // text.
    if (run == 0) continue;
    std::size_t i = run_start + run;
    while (i < text.size() && structural_blank(text[i])) ++i;
    if (i >= text.size() || text[i] != '}') continue;
    ++i;
    while (i < text.size() && structural_blank(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    // "$h{k} => 1" uses the element as part of a list and assigns nothing to it.
    if (i + 1 < text.size() && text[i + 1] == '>') continue;
    take(std::string(text.substr(run_start, run)));
  }
  return keys;
}

void structural_key_items(CompletionItems& items, std::size_t cursor, const std::vector<std::string>& keys,
                          std::string_view key_prefix, const std::string& detail) {
  // No context is passed in, so the replaced range is worked out back from the cursor: with the
  // cursor at 12 and the prefix "na" it is 10 to 12. The comparison keeps the unsigned subtraction
  // from wrapping when the prefix is longer than the cursor's offset.
  const std::size_t start = cursor >= key_prefix.size() ? cursor - key_prefix.size() : 0;
  for (const auto& key : keys) {
    if (!std::string_view(key).starts_with(key_prefix)) continue;
    CompletionItem item;
    item.label = key;
    item.kind = CompletionKind::Key;
    item.detail = detail;
    item.insert_text = key;
    // Sorting goes by key name, so the order in which keys were found does not show in a client
    // that sorts by this text.
    item.sort_text = "0h_" + key;
    item.filter_text = key;
    item.text_edit_range = std::pair{start, cursor};
    items.push_back(std::move(item));
  }
}

} // namespace

void add_hash_key_completions(CompletionItems& items, std::size_t cursor, std::string_view text,
                              std::string_view hash_name, std::string_view key_prefix) {
  structural_key_items(items, cursor, structural_assigned_keys(text, hash_name, false), key_prefix,
                       "key of %" + std::string(hash_name));
}

void add_hash_reference_key_completions(CompletionItems& items, std::size_t cursor, std::string_view text,
                                        std::string_view scalar_name, std::string_view key_prefix) {
  structural_key_items(items, cursor, structural_assigned_keys(text, scalar_name, true), key_prefix,
                       "key of $" + std::string(scalar_name) + "->{...}");
}

} // namespace vandrel::ide::completion
