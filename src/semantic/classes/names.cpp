// Name texts of the class models.
#include "semantic/classes/names.hpp"
#include "semantic/support/chars.hpp"

#include "parser/syntax/walk.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

#include <unordered_set>

namespace vandrel::semantic::classes {

using namespace parser::kinds;

std::string normalize_literal(std::string_view text) {
  text = base::trim(text, base::unicode_white_space);
  text = base::trim(text, '\'');
  text = base::trim(text, '"');
  return std::string(base::trim(text, base::unicode_white_space));
}

std::optional<std::string> normalize_symbol_name(std::string_view text) {
  std::string out = normalize_literal(text);
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> split_unicode_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < text.size()) {
    const auto d = base::decode_utf8(text, i);
    const bool space = base::is_unicode_white_space(d.cp);
    if (space && in_word) {
      words.emplace_back(text.substr(start, i - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = i;
      in_word = true;
    }
    i += d.len;
  }
  if (in_word) words.emplace_back(text.substr(start));
  return words;
}

std::vector<std::string> collect_symbol_names(const parser::Node& node) {
  std::vector<std::string> out;
  // Into list literals only: their elements, nested lists flattened in order.
  parser::walk(node, [&](const parser::Node& n) {
    if (const auto* s = n.kind.get_if<String>()) {
      if (auto name = normalize_symbol_name(s->value)) out.push_back(std::move(*name));
    } else if (const auto* id = n.kind.get_if<Identifier>()) {
      if (auto name = normalize_symbol_name(id->name)) out.push_back(std::move(*name));
    }
    return n.kind.is<ArrayLiteral>() ? parser::Walk::Continue : parser::Walk::Skip;
  });
  return out;
}

namespace {
using chars::closing_for;
} // namespace

std::vector<std::string> expand_symbol_list(std::string_view text) {
  const std::string_view t = base::trim(text, base::unicode_white_space);
  if (t.size() >= 3 && t.substr(0, 3) == "qw(" && t.back() == ')') return split_unicode_words(t.substr(3, t.size() - 4));
  if (t.size() >= 3 && t.substr(0, 2) == "qw") {
    // The third character, which may be several bytes long.
    const auto d = base::decode_utf8(t, 2);
    const std::string_view open = t.substr(2, d.len);
    std::string close_text(open);
    if (open.size() == 1) close_text = std::string(1, closing_for(open[0]));
    const std::size_t first = t.find(open);
    const std::size_t last = t.rfind(close_text);
    if (first != std::string_view::npos && last != std::string_view::npos && last > first) {
      const std::size_t from = first + open.size();
      if (last >= from) return split_unicode_words(t.substr(from, last - from));
    }
  }
  std::vector<std::string> out;
  if (auto name = normalize_symbol_name(t)) out.push_back(std::move(*name));
  return out;
}

std::vector<std::string> expand_export_name_list(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& word : expand_symbol_list(text)) {
    const std::string n = normalize_literal(word);
    std::string_view v = n;
    if (!v.empty() && (v[0] == '$' || v[0] == '%' || v[0] == '&' || v[0] == '@')) v.remove_prefix(1);
    if (!v.empty()) out.emplace_back(v);
  }
  return out;
}

void dedupe_preserve_order(std::vector<std::string>& list) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  kept.reserve(list.size());
  for (auto& item : list)
    if (seen.insert(item).second) kept.push_back(std::move(item));
  list = std::move(kept);
}

bool is_package_name(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t sep = text.find("::", pos);
    const std::string_view seg = text.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
    if (seg.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(seg[0])) return false;
    for (char c : seg)
      if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    if (sep == std::string_view::npos) return true;
    pos = sep + 2;
  }
}

std::optional<std::uint64_t> parse_unsigned_index(std::string_view text) {
  return base::parse_unsigned_decimal(text);
}

std::string_view use_module_name(std::string_view module) { return module.substr(0, module.find(' ')); }

MojoBaseImport read_mojo_base_import(const std::vector<std::string>& args) {
  MojoBaseImport out;
  for (const std::string& arg : args) {
    for (const std::string& word : expand_symbol_list(arg)) {
      if (word == "-base") out.parent = "Mojo::Base";
      else if (word == "-role") out.role = true;
      else if (!word.empty() && word[0] != '-' && is_package_name(word) && !out.parent) out.parent = word;
    }
  }
  return out;
}

bool is_package_isa_name(std::string_view name, std::string_view package) {
  if (name == "ISA") return true;
  if (!name.ends_with("::ISA")) return false;
  std::string_view qualifier = name.substr(0, name.size() - 5);
  if (qualifier.empty()) qualifier = "main";
  return qualifier == package || (qualifier == "main" && package.empty());
}

std::vector<const parser::Node*> list_declaration_array_values(const parser::Node& declaration, std::string_view name) {
  namespace k = parser::kinds;
  const auto* list = declaration.kind.get_if<k::VariableListDeclaration>();
  if (!list || !list->initializer) return {};
  std::size_t skip = 0;
  bool found = false;
  for (const parser::Node& v : list->variables) {
    const auto* var = v.kind.get_if<k::Variable>();
    if (!var) return {};
    if (var->sigil == "@" && var->name == name) {
      found = true;
      break;
    }
    if (var->sigil != "$") return {}; // an aggregate before it takes everything
    ++skip;
  }
  if (!found) return {};
  std::vector<const parser::Node*> elements;
  if (const auto* array = list->initializer->kind.get_if<k::ArrayLiteral>()) {
    for (const parser::Node& e : array->elements) elements.push_back(&e);
  } else {
    elements.push_back(list->initializer.get());
  }
  // Only elements of one value each keep the positions countable.
  for (std::size_t i = 0; i < elements.size() && i < skip; ++i) {
    const auto& kind = elements[i]->kind;
    if (!kind.is<k::String>() && !kind.is<k::Number>()) return {};
  }
  if (elements.size() <= skip) return {};
  return {elements.begin() + static_cast<std::ptrdiff_t>(skip), elements.end()};
}

} // namespace vandrel::semantic::classes
