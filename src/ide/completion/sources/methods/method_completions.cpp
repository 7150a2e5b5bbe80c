// Methods after "->" from the document itself (with a card for Moo/Moose
// attributes), the methods every object has, and the methods of DBI handles
// recognised by name or by the assignment that made them.
#include "base/text.hpp"
#include "ide/completion/sources.hpp"
#include "ide/completion/sources/methods/method_text.hpp"
#include "ide/completion/sources/methods/receiver_scope.hpp"
#include "ide/hover/hover_cards.hpp"

#include "base/glossary.hpp"
#include "base/white_space.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace vandrel::ide::completion {

namespace {

// Used when the receiver is not recognised as a DBI handle. The array size must equal the number
// of rows: a larger one would leave value-initialised entries at the end, and the loops that offer
// the rows would go through those too.
constexpr std::array<base::GlossaryEntry, 5> kUniversalMethods{{
    {"new", "Constructor"},
    {"isa", "Check if object is of given class"},
    {"can", "Check if object can call method"},
    {"DOES", "Check if object does role"},
    {"VERSION", "Get version"},
}};

// The row order does not set the rank, because `append` builds the sort text from the word itself.
// "commit" sorts before "do" although it stands lower here.
constexpr std::array<base::GlossaryEntry, 16> kDatabaseHandleMethods{{
    {"do", "Execute a single SQL statement"},
    {"prepare", "Prepare a SQL statement"},
    {"prepare_cached", "Prepare and cache a SQL statement"},
    {"selectrow_array", "Execute and fetch a single row as array"},
    {"selectrow_arrayref", "Execute and fetch a single row as arrayref"},
    {"selectrow_hashref", "Execute and fetch a single row as hashref"},
    {"selectall_arrayref", "Execute and fetch all rows as arrayref"},
    {"selectall_hashref", "Execute and fetch all rows as hashref"},
    {"begin_work", "Begin a database transaction"},
    {"commit", "Commit the current transaction"},
    {"rollback", "Rollback the current transaction"},
    {"disconnect", "Disconnect from the database"},
    {"last_insert_id", "Get the last inserted row ID"},
    {"quote", "Quote a string for SQL"},
    {"quote_identifier", "Quote an identifier for SQL"},
    {"ping", "Check if database connection is alive"},
}};

constexpr std::array<base::GlossaryEntry, 11> kStatementHandleMethods{{
    {"bind_param", "Bind a parameter to the statement"},
    {"bind_param_inout", "Bind an in/out parameter"},
    {"execute", "Execute the prepared statement"},
    {"fetch", "Fetch the next row as arrayref"},
    {"fetchrow_array", "Fetch the next row as array"},
    {"fetchrow_arrayref", "Fetch the next row as arrayref"},
    {"fetchrow_hashref", "Fetch the next row as hashref"},
    {"fetchall_arrayref", "Fetch all remaining rows as arrayref"},
    {"fetchall_hashref", "Fetch all remaining rows as hashref of hashrefs"},
    {"finish", "Finish the statement handle"},
    {"rows", "Get the number of rows affected"},
}};

// Added after either handle table, since neither lists these two. Other receivers get them from
// `kUniversalMethods` instead.
constexpr std::array<base::GlossaryEntry, 2> kUniversalExtras{{
    {"isa", "Check if object is of given class"},
    {"can", "Check if object can call method"},
}};

// The value of the first `key=value` option text with this key.
std::optional<std::string_view> method_option(const std::vector<std::string>& options, std::string_view key) {
  // The key ends at the first "=", so "default=a=b" gives "a=b" for "default". Text without "=" is
  // skipped, while "is=" gives an empty value rather than none. The result is a view into
  // `options` and must not outlive it.
  for (const auto& text : options) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    if (std::string_view(text).substr(0, eq) == key) return std::string_view(text).substr(eq + 1);
  }
  return std::nullopt;
}

// Builds Markdown with one line for each option present, in a fixed order that does not depend on
// the order in `options`. Names and code go through `quoted`, which adds backticks; worded values
// go through `plain`.
std::string accessor_card(const std::string& name, const std::vector<std::string>& options) {
  std::string card = "Moo/Moose accessor `" + name + "`\n\n**Attribute**: `" + name + "`";
  auto quoted = [&](std::string_view label, std::string_view value) {
    card += "\n**";
    card += label;
    card += "**: `";
    card += value;
    card += "`";
  };
  auto plain = [&](std::string_view label, std::string_view value) {
    card += "\n**";
    card += label;
    card += "**: ";
    card += value;
  };
  if (auto isa = method_option(options, "isa")) quoted("Type", *isa);
  if (auto is = method_option(options, "is")) {
    // A value other than the three below is shown as written.
    std::string access(*is);
    if (*is == "ro") access = "read-only";
    else if (*is == "rw") access = "read-write";
    else if (*is == "rwp") access = "read-write private";
    plain("Access", access);
  }
  if (auto required = method_option(options, "required")) plain("Required", hover::moo_truthy(*required));
  // These three names come from a helper that also receives the attribute's name, unlike the
  // reader, writer and accessor below, whose option value is shown directly. When the helper
  // returns nothing, the line is left out.
  if (auto m = hover::moo_accessor_method_name(name, options, "predicate")) quoted("Predicate", *m);
  if (auto m = hover::moo_accessor_method_name(name, options, "builder")) quoted("Builder", *m);
  if (auto m = hover::moo_accessor_method_name(name, options, "clearer")) quoted("Clearer", *m);
  if (auto v = method_option(options, "reader")) quoted("Reader", *v);
  if (auto v = method_option(options, "writer")) quoted("Writer", *v);
  if (auto v = method_option(options, "accessor")) quoted("Accessor", *v);
  if (auto lazy = method_option(options, "lazy")) plain("Lazy", hover::moo_truthy(*lazy));
  if (auto v = method_option(options, "default")) quoted("Default", *v);
  // Keys that already have a line of their own above. A key given its own line must be added here
  // as well, or it would appear a second time under "Options".
  static constexpr std::array<std::string_view, 11> kKnown{"is",      "isa",     "lazy",    "reader",   "writer",
                                                           "builder", "clearer", "default", "required", "accessor",
                                                           "predicate"};
  std::string others;
  for (const auto& text : options) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view key = std::string_view(text).substr(0, eq);
    if (std::find(kKnown.begin(), kKnown.end(), key) != kKnown.end()) continue;
    if (!others.empty()) others += ", ";
    others += text;
  }
  if (!others.empty()) plain("Options", others);
  return card;
}

// Tells a bare class name from an expression. "Foo::Bar" passes; "$obj" fails on its first
// character and "Foo->new" on the "-". A name starting in lower case, such as "strict", is not
// accepted either.
bool method_plain_package_name(std::string_view text) {
  if (text.empty() || !(text[0] >= 'A' && text[0] <= 'Z')) return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':'))
      return false;
  return true;
}

// "DBI::db", "DBI::st" or empty.
std::string_view dbi_handle_class(std::string_view receiver, std::string_view text) {
  // The conventional variable names decide at once, without looking at the text. The suffix test
  // also covers a longer receiver expression that ends in one of them.
  if (receiver.size() >= 4 && receiver.ends_with("$dbh")) return "DBI::db";
  if (receiver.size() >= 4 && receiver.ends_with("$sth")) return "DBI::st";
  // Otherwise the last occurrence of the receiver is taken and the text from the nearest "="
  // before it is examined. For "my $c = DBI->connect($dsn); $c" with receiver "$c", the slice is
  // "= DBI->connect($dsn); $c", which gives "DBI::db". An occurrence at 0 has nothing before it,
  // and subtracting 1 would wrap round and search the whole text.
  const std::size_t occurrence = receiver.empty() ? text.size() : text.rfind(receiver);
  if (occurrence == std::string_view::npos || occurrence == 0) return {};
  const auto eq = text.rfind('=', occurrence - 1);
  if (eq == std::string_view::npos) return {};
  const std::string_view decisive = text.substr(eq, occurrence + receiver.size() - eq);
  // The connection test comes first, so a slice that holds "DBI", "connect" and "prepare" counts
  // as a database handle.
  if (decisive.find("DBI") != std::string_view::npos && decisive.find("connect") != std::string_view::npos)
    return "DBI::db";
  if (decisive.find("prepare") != std::string_view::npos) return "DBI::st";
  return {};
}

// A method modifier (`before 'x' => sub {...}`) or a role's `requires`
// names a method without defining one.
bool method_modifier_or_requirement(const semantic::Symbol& symbol) {
  // The marker can sit in the symbol's declaration keyword or in its attributes, so both are
  // tested. Without this filter, `before 'save'` in a class would pass for that class's own
  // definition of `save`.
  static constexpr std::array<std::string_view, 6> kKeywords{"before", "after", "around", "override", "augment", "requires"};
  if (symbol.declaration && std::find(kKeywords.begin(), kKeywords.end(), *symbol.declaration) != kKeywords.end())
    return true;
  return std::any_of(symbol.attributes.begin(), symbol.attributes.end(),
                     [](const std::string& a) { return a.starts_with("modifier=") || a == "requires=true"; });
}

// "Foo::Bar::baz" gives "Foo::Bar", and a name without "::" belongs to "main". The result may
// point into the symbol's own string, so the symbol has to outlive it.
std::string_view method_symbol_package(const semantic::Symbol& symbol) {
  const std::string_view qualified = symbol.qualified_name;
  const auto last = qualified.rfind("::");
  return last == std::string_view::npos ? std::string_view("main") : qualified.substr(0, last);
}

} // namespace

// Works in two passes that share `offered`: first the subs in `symbols`, then the fixed tables. A
// name found in the first pass therefore hides a table row of the same name, so a class's own
// `new` is not followed by the generic one. `scope` may be null, which is treated like an
// unresolved receiver.
void add_method_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                            const semantic::SymbolTable::ByName<semantic::Symbol>& symbols, const ReceiverScope* scope) {
  const auto [receiver_prefix, method_prefix] = split_arrow_prefix(context.prefix);
  std::set<std::string, std::less<>> offered;
  // Also guards the pointer: `scope` is dereferenced below only where this is true.
  const bool known_class = scope && scope->resolved();
  // `$self` in a script's sub is an object of `main` (or its name) when the
  // sub is called as a method: the script's subs are then its methods.
  std::string_view self = receiver_prefix;
  // `receiver_prefix` still carries its arrow: "$self->na" is split into "$self->" and "na". For a
  // chain such as "$a->b->c" the receiver is "$a->b", which matches none of the names below.
  if (self.ends_with("->")) self.remove_suffix(2);
  self = base::trim(self, base::unicode_white_space);
  const bool main_reachable =
      context.current_package == "main" && (self == "$self" || self == "$this" || self == "$class" || self == "__PACKAGE__");

  for (const auto& [name, list] : symbols) {
    if (!std::string_view(name).starts_with(method_prefix)) continue;
    if (is_perl_called_name(name)) continue;
    // The first sub of that name that a call on the receiver reaches: one of
    // its class's lineage when that is known, else any but a script's own.
    const semantic::Symbol* callable = nullptr;
    for (const auto& symbol : list) {
      if (symbol.kind != semantic::SymbolKind::Subroutine && symbol.kind != semantic::SymbolKind::Method) continue;
      if (method_modifier_or_requirement(symbol)) continue;
      const std::string_view package = method_symbol_package(symbol);
      // With a known class only its lineage counts, whatever `main_reachable` says. Otherwise, for
      // `$obj->` of unknown class, a sub in package Foo is accepted while a helper in `main` is
      // passed over, and the search goes on to the next symbol of that name.
      if (known_class ? !scope->lineage.contains(package) : package == "main" && !main_reachable) continue;
      callable = &symbol;
      break;
    }
    if (!callable || !offered.insert(name).second) continue;
    CompletionItem item;
    item.label = name;
    item.kind = CompletionKind::Function;
    // The chosen symbol decides the form of the item: an attribute declared with `has` gets the
    // card built from its options, and other subs get their documentation text if there is any.
    if (callable->declaration == std::optional<std::string>("has")) {
      item.detail = "Moo/Moose accessor";
      item.documentation = accessor_card(name, callable->attributes);
    } else {
      item.detail = "method";
      for (const auto& symbol : list) {
        if (symbol.documentation) {
          item.documentation = symbol.documentation;
          break;
        }
      }
    }
    set_method_insertion(item, context, text, name);
    // The leading digit groups the items: subs from `symbols` under "1_", table rows under "2_",
    // and the extra rows for handles under "9_".
    item.sort_text = "1_" + name;
    item.filter_text = name;
    items.push_back(std::move(item));
  }

  std::string_view receiver = receiver_prefix;
  if (receiver.ends_with("->")) receiver.remove_suffix(2);
  // Takes the receiver untrimmed, because it is searched for in `text` as written. The class-name
  // test below needs the trimmed form, since a space would make it fail.
  const std::string_view handle = dbi_handle_class(receiver, text);
  const std::string_view trimmed = base::trim(receiver, base::unicode_white_space);
  // A call chain (Foo->new) is no module to load.
  const bool class_receiver = method_plain_package_name(trimmed);
  std::vector<AdditionalEdit> edits;
  std::string_view module;
  // "$dbh" leads to the module "DBI" and a bare "Foo::Bar" to itself, while "$obj" with no
  // recognised handle leaves `module` empty and brings no import edit. The package being edited is
  // excluded below, so it is never asked to import itself.
  if (!handle.empty()) module = class_receiver ? trimmed : std::string_view("DBI");
  else if (class_receiver) module = trimmed;
  if (!module.empty() && module != context.current_package)
    if (auto edit = build_auto_import_edit(text, module)) edits.push_back(std::move(*edit));

  // `edits` must be complete before the first call, as each item takes its own copy. Only these
  // table items carry the import edit; those from the first pass do not.
  auto append = [&](const base::GlossaryEntry& method, std::string_view group) {
    if (!offered.insert(std::string(method.word)).second) return;
    CompletionItem item;
    item.label = std::string(method.word);
    item.kind = CompletionKind::Function;
    item.detail = "method";
    item.documentation = std::string(method.text);
    set_method_insertion(item, context, text, method.word);
    item.sort_text = std::string(group) + item.label;
    item.filter_text = item.label;
    item.additional_edits = edits;
    items.push_back(std::move(item));
  };
  // Exactly one table is chosen, so a recognised handle is not offered `new`, `DOES` or `VERSION`
  // from the universal rows.
  if (handle == "DBI::db") {
    for (const auto& row : kDatabaseHandleMethods) append(row, "2_");
  } else if (handle == "DBI::st") {
    for (const auto& row : kStatementHandleMethods) append(row, "2_");
  } else {
    for (const auto& row : kUniversalMethods) {
      // UNIVERSAL has no `new`: a known class without one, in a lineage
      // whose every member is in reach, has none to call.
      if (row.word == "new" && known_class && !scope->constructor_possible) continue;
      append(row, "2_");
    }
  }
  if (!handle.empty())
    for (const auto& row : kUniversalExtras) append(row, "9_");
}

} // namespace vandrel::ide::completion
