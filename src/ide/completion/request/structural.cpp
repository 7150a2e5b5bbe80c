// Positions where the syntax already says what may stand: the import list of
// a `use` line, the module name after `use`/`require`, `has` types and
// options, Object::Pad constructor arguments, hash subscripts, method calls.
#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/glossary.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/utf8.hpp"
#include "ide/completion/item_builder.hpp"
#include "ide/completion/request/request.hpp"
#include "ide/completion/sources.hpp"
#include "ide/completion/sources/methods/receiver_scope.hpp"
#include "ide/completion/sources/modules/module_scan.hpp"
#include "lexer/unicode.hpp"
#include "perl/modules/module_path.hpp"
#include "workspace/index/workspace_index.hpp"

namespace vandrel::ide::completion::request {

namespace structural {

bool ident_char(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  return lexer::is_unicode_alphanumeric(c);
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::size_t line_start(std::string_view text, std::size_t position) {
  const std::size_t nl = position == 0 ? std::string_view::npos : text.rfind('\n', position - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// 1. The import list of `use Module qw(...`.
bool import_list(const CompletionProvider& provider, CompletionItems& items, const CompletionContext& context,
                    std::string_view text, std::size_t position, const lexical::LexicalGuards& guards) {
  if (position > text.size() || (position < text.size() && base::is_utf8_continuation(
                                                                static_cast<unsigned char>(text[position]))))
    return false;
  const std::size_t ls = line_start(text, position);
  if (guards.is_in_string(ls)) return false;
  std::string_view line = base::trim_start(text.substr(ls, position - ls), base::unicode_white_space);
  if (line.substr(0, 4) != "use ") return false;
  std::string_view rest = base::trim_start(line.substr(4), base::unicode_white_space);
  if (rest.empty()) return false;
  std::size_t m = 0;
  while (m < rest.size()) {
    const auto ch = base::decode_utf8(rest, m);
    if (ch.len == 0 || !(ident_char(ch.cp) || ch.cp == ':')) break;
    m += ch.len;
  }
  const std::string_view module = rest.substr(0, m);
  if (module.empty() || module[0] < 'A' || module[0] > 'Z') return false;
  const std::string_view after = rest.substr(m);
  const std::size_t qw = after.find("qw");
  if (qw == std::string_view::npos) return false;
  const std::string_view list = base::trim_start(after.substr(qw + 2), base::unicode_white_space);
  if (list.empty()) return false;
  const char open = list[0];
  char close = open;
  if (open == '(') close = ')';
  else if (open == '[') close = ']';
  else if (open == '{') close = '}';
  else if (open == '<') close = '>';
  const std::string_view body = list.substr(1);
  if (body.find(close) != std::string_view::npos) return false;
  std::string_view partial;
  if (!body.empty() && !ascii_space(body.back())) {
    std::size_t s = body.size();
    while (s > 0 && !ascii_space(body[s - 1])) --s;
    partial = body.substr(s);
  }
  const workspace::WorkspaceIndex* index = provider.workspace_index.get();
  if (!index || !index->has_symbols()) return true;
  std::unordered_set<std::string> seen;
  for (const auto& member : index->get_package_members(module)) {
    std::optional<CompletionKind> kind;
    std::string_view word;
    switch (member.kind) {
    case 6:
    case 7: kind = CompletionKind::Function; word = "function"; break;
    case 9: kind = CompletionKind::Constant; word = "constant"; break;
    case 11: kind = CompletionKind::Function; word = "exported"; break;
    default: break;
    }
    if (!kind) continue;
    if (member.name.substr(0, partial.size()) != partial) continue;
    if (!seen.insert(member.name).second) continue;
    CompletionItem item = prefix_item(context, member.name, *kind, "1_");
    std::string detail(module);
    detail += ' ';
    detail += word;
    item.detail = std::move(detail);
    if (member.documentation) {
      item.documentation = member.documentation;
    } else {
      std::string doc = "`";
      doc += module;
      doc += "::";
      doc += member.name;
      doc += '`';
      item.documentation = std::move(doc);
    }
    items.push_back(std::move(item));
  }
  return true;
}

// A module's relative path whose join to a directory normalizes to the
// directory's key, a slash and itself: `A/B.pm`, word bytes between single
// slashes.
bool plain_relative_path(std::string_view relative) {
  if (!relative.ends_with(".pm")) return false;
  relative.remove_suffix(3);
  if (relative.empty() || relative.front() == '/' || relative.back() == '/') return false;
  char previous = '/';
  for (const char c : relative) {
    if (c == '/' ? previous == '/' : !(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    previous = c;
  }
  return true;
}

// The most module names one answer lists: a short prefix matches thousands
// in a large library, and the client asks again as more is typed.
constexpr std::size_t kModuleNameItems = 100;

// A module name found for the typed prefix, and where: 0 the index's
// packages, 1 the project's include roots, 2 perl's own @INC.
struct ModuleCandidate {
  std::string name;
  std::uint8_t source = 0;
};

// Keeps the `kModuleNameItems` module names that a user most likely wants,
// in their order: the typed name itself, the common modules, those nearest
// the document's package and the modules it uses, the workspace's and the
// project's before perl's own, then the fewest namespace levels, by name.
// Ranked before any item is made: a short prefix finds thousands. True
// when some were dropped.
bool keep_likeliest_module_names(std::vector<ModuleCandidate>& names, std::string_view prefix,
                                 std::string_view current_package, const UsedModules& used) {
  const std::size_t count = names.size();
  if (count <= kModuleNameItems) return false;
  // How many leading namespace parts a name shares with the document's
  // package or a module it uses: a Moose class's `use M` wants Moose's.
  const auto shared_parts = [](std::string_view a, std::string_view b) {
    std::size_t parts = 0;
    while (true) {
      const std::size_t ea = std::min(a.find("::"), a.size()), eb = std::min(b.find("::"), b.size());
      if (a.substr(0, ea) != b.substr(0, eb) || ea == 0) return parts;
      ++parts;
      if (ea == a.size() || eb == b.size()) return parts;
      a.remove_prefix(ea + 2);
      b.remove_prefix(eb + 2);
    }
  };
  const auto affinity = [&](std::string_view name) {
    std::size_t best = current_package == "main" ? 0 : shared_parts(name, current_package);
    for (const auto& module : used) best = std::max(best, shared_parts(name, module));
    return best;
  };
  // Names are offered once, so the name settles every tie (the items'
  // sort texts differ only by source and tier before it).
  using Key = std::tuple<bool, std::string, int, int, std::size_t, std::string_view>;
  std::vector<std::pair<Key, std::size_t>> ranked;
  ranked.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = names[i].name;
    std::size_t parts = 1;
    for (std::size_t at = name.find("::"); at != std::string_view::npos; at = name.find("::", at + 2)) ++parts;
    ranked.emplace_back(Key{name != prefix, module_sort_tier(name), -static_cast<int>(affinity(name)),
                            names[i].source, parts, name},
                        i);
  }
  std::nth_element(ranked.begin(), ranked.begin() + kModuleNameItems, ranked.end());
  std::vector<bool> kept(count, false);
  for (std::size_t i = 0; i < kModuleNameItems; ++i) kept[ranked[i].second] = true;
  std::size_t to = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (kept[i]) {
      if (to != i) names[to] = std::move(names[i]);
      ++to;
    }
  names.resize(to);
  return true;
}

// The path a plain file URI names, when `normalized_path_key` would leave
// it as it is (absolute, no empty or "." piece, no trailing slash, no
// escapes): then it is its own key and no path need be built.
std::optional<std::string_view> plain_file_uri_path(std::string_view uri) {
  if (!uri.starts_with("file:///")) return std::nullopt;
  const std::string_view path = uri.substr(7);
  if (path.find_first_of("%?#\\") != std::string_view::npos || path.ends_with('/') || path.ends_with("/.") ||
      path.find("//") != std::string_view::npos || path.find("/./") != std::string_view::npos ||
      !base::is_valid_utf8(path))
    return std::nullopt;
  return path;
}

// 2. Module names after `use` or `require`; true when the list was bounded.
bool module_names(const CompletionProvider& provider, CompletionItems& items, const CompletionContext& context,
                  const CompletionCancelProbe& probe) {
  std::vector<std::filesystem::path> roots = provider.module_roots;
  if (provider.system_roots_enabled)
    roots.insert(roots.end(), provider.system_module_roots.begin(), provider.system_module_roots.end());
  OfferedNames offered;
  std::vector<ModuleCandidate> names;
  const std::string_view prefix = context.prefix;
  const workspace::WorkspaceIndex* index = provider.workspace_index.get();
  if (index && index->has_symbols()) {
    // Each root's key, made once: joined with a plain relative path (word
    // bytes and single slashes) it is the key of the joined path, which
    // is then not made again for every symbol and root.
    std::vector<std::optional<std::string>> root_keys;
    root_keys.reserve(roots.size());
    for (const auto& root : roots) {
      std::string key = normalized_path_key(root);
      if (key == "." || !base::is_valid_utf8(root.string())) root_keys.emplace_back();
      else root_keys.emplace_back(std::move(key));
    }
    // The packages named with the prefix, by name and, for a name declared
    // in several files, by URI: the file kept for a name is the first by URI
    // among those under a module root. Read in place: most are passed over.
    index->visit_packages_with_prefix(prefix, [&](const workspace::SymbolInPlace& symbol) {
      const std::string_view name = symbol.name();
      // A name already offered from an earlier file needs no path test.
      if (offered.contains(name)) return;
      if (!roots.empty()) {
        std::string decoded;
        std::string_view file_key;
        if (const auto plain = plain_file_uri_path(symbol.uri())) {
          file_key = *plain;
        } else {
          const auto file = base::uri_to_fs_path(symbol.uri());
          if (!file) return;
          decoded = normalized_path_key(*file);
          file_key = decoded;
        }
        const std::string relative = perl::module_name_to_path(name);
        const bool plain = plain_relative_path(relative);
        bool under_root = false;
        for (std::size_t i = 0; i < roots.size() && !under_root; ++i) {
          if (plain && root_keys[i]) {
            const std::string& key = *root_keys[i];
            under_root = file_key.size() == key.size() + 1 + relative.size() && file_key.starts_with(key) &&
                         file_key[key.size()] == '/' && file_key.ends_with(relative);
          } else {
            under_root = normalized_path_key(roots[i] / relative) == file_key;
          }
        }
        if (!under_root) return;
      }
      if (offered.emplace(name).second) names.push_back({std::string(name), 0});
    });
  }
  ModuleCompletionScanCache* cache = provider.module_scan_cache.get();
  const std::function<bool()> cancelled = [&probe] { return probe(); };
  const auto walk = [&](const std::vector<std::filesystem::path>& walked, std::uint8_t source) {
    return module_names_from_roots(cancelled, cache, prefix, walked, true, [&](const std::string& name) {
      if (offered.insert(name).second) names.push_back({name, source});
    });
  };
  if (walk(provider.module_roots, 1) && provider.system_roots_enabled) walk(provider.system_module_roots, 2);
  const bool dropped = keep_likeliest_module_names(names, prefix, context.current_package, provider.used_modules);
  items.reserve(items.size() + names.size());
  for (const ModuleCandidate& candidate : names) {
    if (candidate.source != 0) {
      items.push_back(use_module_item(context, candidate.name, candidate.source == 1 ? "external module" : "system module"));
      continue;
    }
    CompletionItem item =
        prefix_item(context, candidate.name, CompletionKind::Module, "1" + module_sort_tier(candidate.name) + "_");
    item.detail = "module";
    item.documentation = "Package `" + candidate.name + "`";
    items.push_back(std::move(item));
  }
  return dropped;
}

// The argument text of a `has (...)` option list, or nothing when the
// statement holds no `has` or the list is closed.
std::optional<std::string_view> has_arguments(std::string_view text, std::size_t position) {
  const std::size_t semi = position == 0 ? std::string_view::npos : text.rfind(';', position - 1);
  const std::size_t ss = semi == std::string_view::npos ? 0 : semi + 1;
  const std::string_view statement = text.substr(ss, position - ss);
  const auto has = find_keyword(statement);
  if (!has) return std::nullopt;
  const std::string_view after_has = statement.substr(*has);
  const std::size_t arrow = after_has.find("=>");
  if (arrow == std::string_view::npos) return std::nullopt;
  const std::string_view after_arrow = after_has.substr(arrow + 2);
  const std::size_t paren = after_arrow.find('(');
  if (paren == std::string_view::npos) return std::nullopt;
  const std::string_view args = after_arrow.substr(paren + 1);
  int depth = 1;
  for (char c : args) {
    if (c == '(') ++depth;
    else if (c == ')' && --depth == 0) return std::nullopt;
  }
  return args;
}

// The option segment the cursor is in: after the last "," at depth 1.
std::string_view current_segment(std::string_view args) {
  int depth = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == '(') ++depth;
    else if (args[i] == ')') --depth;
    else if (args[i] == ',' && depth == 1) start = i + 1;
  }
  return args.substr(start);
}

// A `has` option and what it sets.
constexpr base::GlossaryEntry kHasOptions[] = {
    {"is", "Accessor mode (`ro`, `rw`, or `rwp`)"},
    {"isa", "Type constraint for this attribute"},
    {"default", "Default value or builder closure"},
    {"required", "Require attribute during construction"},
    {"lazy", "Delay default computation until first access"},
    {"builder", "Method name used to build the default value"},
    {"reader", "Custom reader method name"},
    {"writer", "Custom writer method name"},
    {"accessor", "Custom combined read/write accessor"},
    {"predicate", "Method name to test if attribute is set"},
    {"clearer", "Method name to clear attribute value"},
    {"handles", "Delegated methods for referenced object"},
};

bool option_segment(std::string_view segment) {
  segment = base::trim_start(segment, base::unicode_white_space);
  if (segment.empty()) return true;
  if (segment.find("=>") != std::string_view::npos) return false;
  return std::all_of(segment.begin(), segment.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '\'' || c == '"' || ascii_space(c) ||
           c == '\v';
  });
}

void has_options(CompletionItems& items, const CompletionContext& context) {
  std::string_view typed = base::trim(context.prefix, base::unicode_white_space);
  while (!typed.empty() && (typed.front() == '\'' || typed.front() == '"')) typed.remove_prefix(1);
  for (const base::GlossaryEntry& option : kHasOptions) {
    if (!option.word.starts_with(typed)) continue;
    CompletionItem item = prefix_item(context, option.word, CompletionKind::Key, "0o_");
    item.detail = "Moo/Moose option";
    item.documentation = std::string(option.text);
    item.insert_text = std::string(option.word) + " => ";
    items.push_back(std::move(item));
  }
}

// 6. `$h{key` : the hash name and the typed key, or nothing.
bool hash_subscript(CompletionItems& items, const CompletionContext& context, std::string_view text,
                       std::size_t position) {
  if (context.in_regex || position == 0) return false;
  std::size_t depth = 0;
  std::optional<std::size_t> brace;
  for (std::size_t i = position; i > 0; --i) {
    const char c = text[i - 1];
    if (c == '}') {
      ++depth;
    } else if (c == '{') {
      if (depth == 0) {
        brace = i - 1;
        break;
      }
      --depth;
    }
  }
  if (!brace) return false;
  std::size_t key_start = position;
  while (key_start > *brace + 1) {
    const std::size_t prev = base::utf8_prev(text, key_start);
    if (prev <= *brace || !ident_char(base::decode_utf8(text, prev).cp)) break;
    key_start = prev;
  }
  const std::string_view between = text.substr(*brace + 1, key_start - *brace - 1);
  std::size_t i = 0;
  while (i < between.size()) {
    const auto ch = base::decode_utf8(between, i);
    if (ch.len == 0 || !(ident_char(ch.cp) || lexer::is_unicode_whitespace(ch.cp))) return false;
    i += ch.len;
  }
  // `$h->{key`: the hash the scalar refers to.
  const bool reference = *brace >= 2 && text.substr(*brace - 2, 2) == "->";
  const std::string_view before =
      base::trim_end(text.substr(0, reference ? *brace - 2 : *brace), base::unicode_white_space);
  const std::size_t ns = base::utf8_run_start(before, before.size(), ident_char);
  const std::string_view name = before.substr(ns);
  if (name.empty() || ns == 0 || before[ns - 1] != '$') return false;
  if (ns >= 2 && before[ns - 2] == '$') return false;
  const std::string_view key_prefix = text.substr(key_start, position - key_start);
  if (reference) add_hash_reference_key_completions(items, position, text, name, key_prefix);
  else add_hash_key_completions(items, position, text, name, key_prefix);
  return true;
}

} // namespace structural

bool complete_use_or_structural_context(const CompletionProvider& provider, CompletionItems& items,
                                        const CompletionContext& context, std::string_view text, std::size_t position,
                                        const CompletionCancelProbe& probe, const lexical::LexicalGuards& guards,
                                        bool* bounded) {
  if (structural::import_list(provider, items, context, text, position, guards)) return true;
  if (context.in_module_name && (context.prefix.empty() || context.prefix[0] != '$')) {
    const bool dropped = structural::module_names(provider, items, context, probe);
    if (bounded) *bounded = dropped;
    return true;
  }
  if (auto args = structural::has_arguments(text, position)) {
    const std::string_view segment = structural::current_segment(*args);
    const std::string_view trimmed = base::trim_start(segment, base::unicode_white_space);
    if (trimmed.substr(0, 3) == "isa" && base::trim_start(trimmed.substr(3), base::unicode_white_space).substr(0, 2) == "=>") {
      add_has_type_completions(items, context, provider.import_map);
      return true;
    }
    if (structural::option_segment(segment)) {
      structural::has_options(items, context);
      return true;
    }
  }
  if (context.in_string) {
    const auto package = object_pad_constructor_package(text, position);
    if (!package) return false;
    add_object_pad_param_completions(items, context, *provider.class_models, *package);
    return true;
  }
  if (structural::hash_subscript(items, context, text, position)) return true;
  if (const auto package = object_pad_constructor_package(text, position)) {
    add_object_pad_param_completions(items, context, *provider.class_models, *package);
    return true;
  }
  // Methods after "->", also with a method name typed after the arrow.
  const std::string_view prefix = context.prefix;
  const bool arrow_typed = (context.trigger_character == '>' || context.trigger_character == '-') &&
                           prefix.size() > 2 && prefix.substr(prefix.size() - 2) == "->";
  const auto method = split_method_prefix(prefix);
  if (arrow_typed || (method && !method->method_prefix.empty() && !method->receiver.empty())) {
    const ReceiverScope scope = receiver_scope(context, text, provider);
    add_method_completions(items, context, text, provider.symbol_table->symbols, &scope);
    add_workspace_method_completions(items, context, text, provider.type_inference.get(),
                                     provider.workspace_index.get(), provider.used_modules, &scope);
    add_installed_method_completions(items, context, text, provider);
    return true;
  }
  return false;
}

} // namespace vandrel::ide::completion::request
