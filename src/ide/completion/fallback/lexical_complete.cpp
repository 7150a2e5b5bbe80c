/*
 * Offers completions from the raw text and the cursor alone, by looking at the bytes just before
 * the word being typed. The run of word characters ending at the cursor becomes the prefix, and
 * what precedes it picks one of three cases: "->" gives method names, a sigil gives special
 * variables, and otherwise the XS API source runs first and the keywords follow. The first two
 * cases return at once, so their items are never mixed with keywords. The fixed words are compared
 * byte for byte, so case matters.
 */
#include "ide/completion/fallback/lexical_complete.hpp"

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "ide/completion/sources.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::ide::completion {

namespace {

constexpr std::string_view kFallbackKeywords[] = {
    "close", "default", "die",     "else",   "elsif",  "for",   "foreach", "given", "goto",  "grep",
    "if",    "last",    "local",   "map",    "my",     "next",  "open",    "our",   "package", "pop",
    "print", "push",    "read",    "redo",   "require", "return", "say",   "shift", "sort",  "splice",
    "state", "sub",     "unless",  "unshift", "until", "use",   "warn",    "when",  "while", "write"};

struct FbMethod {
  std::string_view name, role;
};
constexpr FbMethod kFallbackMethods[] = {
    {"new", "constructor"}, {"init", "initializer"}, {"process", "processor"}, {"run", "executor"},
    {"execute", "executor"}, {"handle", "handler"},  {"get", "getter"},        {"set", "setter"},
    {"create", "constructor"}, {"build", "builder"}, {"parse", "parser"},      {"format", "formatter"},
    {"validate", "validator"}, {"transform", "transformer"}, {"render", "renderer"}};

struct FbSpecial {
  char sigil;
  std::string_view label, detail;
  bool whole_name_prefixes; // any prefix of the label; otherwise empty or the label
};
// Labels leave out the sigil because it lies before the prefix and is already in the text.
constexpr FbSpecial kFallbackSpecials[] = {
    {'@', "ARGV", "Command line arguments", true},
    {'@', "_", "Function arguments", false},
    {'%', "ENV", "Environment variables", true},
    {'$', "_", "Default variable", false},
};

// A ":" does not count, so in "Foo::ba" the prefix is just "ba".
bool fb_word(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  return lexer::is_unicode_alphanumeric(c);
}

} // namespace

CompletionItems lexical_complete(std::string_view text, std::size_t position, std::string_view document_uri) {
  position = std::min(position, text.size());
  position = base::utf8_floor(text, position);
  const std::size_t start = base::utf8_run_start(text, position, fb_word);
  const std::string_view prefix = text.substr(start, position - start);
  CompletionItems items;
  auto plain = [](std::string_view label, CompletionKind kind, std::optional<std::string> detail) {
    CompletionItem item;
    item.label = std::string(label);
    item.kind = kind;
    item.detail = std::move(detail);
    item.insert_text = std::string(label);
    return item;
  };
  // For "$obj->pr" the prefix is "pr" and the two bytes before it are the arrow, so "process" is
  // offered. The start >= 2 test keeps the lookback inside the text.
  if (start >= 2 && text[start - 2] == '-' && text[start - 1] == '>') {
    for (const FbMethod& m : kFallbackMethods)
      if (m.name.substr(0, prefix.size()) == prefix)
        items.push_back(plain(m.name, CompletionKind::Function, "method (" + std::string(m.role) + ")"));
    return items;
  }
  const char sigil = start >= 1 ? text[start - 1] : '\0';
  if (sigil == '@' || sigil == '%' || sigil == '$') {
    for (const FbSpecial& s : kFallbackSpecials) {
      if (s.sigil != sigil) continue;
      const bool offered = s.whole_name_prefixes ? s.label.substr(0, prefix.size()) == prefix
                                                 : (prefix.empty() || prefix == s.label);
      if (offered) items.push_back(plain(s.label, CompletionKind::Variable, std::string(s.detail)));
    }
    // Returns even when nothing matched: "$fo" yields an empty list, not the keywords "for" and
    // "foreach".
    return items;
  }
  add_xs_api_completions_for_prefix(items, prefix, start, position, text, document_uri);
  for (std::string_view keyword : kFallbackKeywords)
    if (keyword.substr(0, prefix.size()) == prefix) items.push_back(plain(keyword, CompletionKind::Keyword, std::nullopt));
  return items;
}

} // namespace vandrel::ide::completion
