// The rename planner; see rename_plan.hpp. Every rule errs on the side of
// refusing: a site that cannot be narrowed to the name, a method call whose
// receiver's class is unknown, or a new name that would capture a use ends
// the plan with no edits.
#include "ide/rename/rename_plan.hpp"

#include "base/line_index.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "ide/navigation/builtin_calls.hpp"
#include "ide/navigation/index_text.hpp"
#include "ide/references/imported_methods.hpp"
#include "ide/references/our_alias.hpp"
#include "ide/references/references.hpp"
#include "ide/references/variable_at.hpp"
#include "ide/rename/compiled_callers.hpp"
#include "ide/rename/delete_guard.hpp"
#include "ide/rename/lexical_rename.hpp"
#include "ide/rename/load_reach.hpp"
#include "ide/rename/rename_target.hpp"
#include "lexer/builtins.hpp"
#include "lexer/perl_lexer.hpp"
#include "parser/parse.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/walk.hpp"
#include "perl/modules/module_rename.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "semantic/symbols/symbol_table.hpp"
#include "workspace/index/workspace_index.hpp"
#include "workspace/installed/installed_modules.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <limits>
#include <set>
#include <tuple>

namespace vandrel::ide::rename {

std::optional<std::string> refusal_text(const RenameOutcome& outcome) {
  if (outcome.status != RenameStatus::Refused || outcome.reason == "blocked_context" || outcome.reason == "same_name")
    return std::nullopt;
  std::string why = outcome.message;
  if (why.empty()) {
    if (outcome.reason == "unplaceable_occurrence")
      why = "an occurrence of the name cannot be tied to it with certainty, and renaming the others alone could "
            "break the program";
    else if (outcome.reason == "unreadable_file") why = "a file that names it could not be read";
    else if (outcome.reason == "same_file_semantic_range_mismatch") why = "its place in the file could not be confirmed";
    else if (outcome.reason == "no_declaration") why = "no declaration of it was found";
    else if (outcome.reason == "builtin_call") why = "the word calls Perl's builtin of that name here, not a sub";
    else why = outcome.reason;
  }
  const std::string what = outcome.symbol.empty() ? std::string("Rename") : "Rename of '" + outcome.symbol + "'";
  return what + " refused: " + why + ". No edit was made.";
}

std::size_t RenameOutcome::edit_count() const {
  std::size_t n = 0;
  for (const auto& f : files) n += f.edits.size();
  return n;
}

namespace {

// Builtins only where their feature is on (`use feature 'say'`, `use v5.10`).
bool is_feature_keyword(std::string_view name) { return name == "say" || name == "fc" || name == "state"; }

// A word perl compiles as its own function when written as a plain call.
// The lexer's builtin list is wider (POSIX's `getuid`, `setgid`, the
// loaders' `bootstrap`): a sub of one of those names is called as any other.
bool perls_own_function(std::string_view name) {
  const auto always = [](std::string_view) { return true; };
  // A reserved word (`eval`, `defined`) is perl's wherever it stands plainly.
  if (navigation::perl_keyword(name, always) == navigation::PerlKeyword::Reserved && !is_feature_keyword(name))
    return true;
  if (!lexer::is_builtin(name)) return false;
  if (name.find("::") != std::string_view::npos) return true;
  return navigation::perl_keyword(name, always) != navigation::PerlKeyword::None;
}

using semantic::SymbolKind;

RenameOutcome outcome(RenameStatus status, std::string reason, std::string message = {}) {
  RenameOutcome o;
  o.status = status;
  o.reason = std::move(reason);
  o.message = std::move(message);
  return o;
}

RenameOutcome ambiguous(std::string why) {
  return outcome(RenameStatus::Ambiguous, "ambiguous_identity",
                 "Workspace rename refused: ambiguous symbol identity (" + why + ")");
}

// The edits being gathered, by file; each file's text kept for positions.
class EditSet {
public:
  void add(const std::string& uri, std::string_view text, std::size_t start, std::size_t end, std::string new_text) {
    auto& file = files_[uri];
    if (!file.lines) file.lines = std::make_shared<base::LineIndex>(std::string(text));
    file.edits[start] = Pending{end, std::move(new_text)};
  }
  bool empty() const { return files_.empty(); }
  std::vector<std::string> uris() const {
    std::vector<std::string> out;
    for (const auto& [uri, file] : files_) out.push_back(uri);
    return out;
  }
  std::vector<RenameFileEdits> take() {
    std::vector<RenameFileEdits> out;
    for (auto& [uri, file] : files_) {
      RenameFileEdits f{uri, {}};
      std::size_t last_end = 0;
      for (auto& [start, p] : file.edits) {
        if (start < last_end) continue; // overlapping: the first stands
        const auto s = file.lines->offset_to_position(start);
        const auto e = file.lines->offset_to_position(p.end);
        f.edits.push_back(RenameTextEdit{start, p.end, base::WireRange{{s.line, s.column}, {e.line, e.column}},
                                         std::move(p.new_text)});
        last_end = p.end;
      }
      out.push_back(std::move(f));
    }
    return out;
  }

private:
  struct Pending {
    std::size_t end;
    std::string new_text;
  };
  struct File {
    std::shared_ptr<base::LineIndex> lines;
    std::map<std::size_t, Pending> edits;
  };
  std::map<std::string, File> files_;
};

// The last whole-word `name` inside [start, end) of `text`.
std::optional<std::size_t> name_in_span(std::string_view text, std::size_t start, std::size_t end,
                                        std::string_view name) {
  if (end > text.size() || start > end || name.empty()) return std::nullopt;
  std::optional<std::size_t> found;
  for (std::size_t at = text.find(name, start); at != std::string_view::npos && at + name.size() <= end;
       at = text.find(name, at + 1)) {
    const bool before = at > 0 && is_name_byte(text[at - 1]);
    const bool after = at + name.size() < text.size() && is_name_byte(text[at + name.size()]);
    if (!before && !after) found = at;
  }
  return found;
}

// What joins a file to others in `main`: the path tails of its `require`,
// `do` and `use` (`do "./lib.pl"`, `require "$dir/lib.pl"` give `lib.pl`,
// `use Foo::Bar` gives `Foo/Bar.pm`), and whether it declares a package of
// its own (a module, whose uses of `main` are the loading program's), from
// the lexer's tokens.
struct MainJoin {
  std::vector<std::string> tails;
  bool named_package = false;
};

MainJoin main_join_facts(std::string_view text) {
  using lexer::TokenType;
  MainJoin facts;
  std::vector<std::string>& out = facts.tails;
  bool after_package = false;
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  int left = 0; // tokens still read after a loading keyword
  bool first = false;
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const TokenType t = token->token_type;
    if (t == TokenType::Whitespace || t == TokenType::Newline || t == TokenType::Comment || t == TokenType::Pod)
      continue;
    if (after_package && t == TokenType::Identifier && token->text != "main") facts.named_package = true;
    after_package = t == TokenType::Keyword && token->text == "package";
    if ((t == TokenType::Keyword || t == TokenType::Identifier) &&
        (token->text == "require" || token->text == "do" || token->text == "use")) {
      left = 16;
      first = true;
      continue;
    }
    if (left == 0) continue;
    --left;
    if (t == TokenType::Semicolon || t == TokenType::LeftBrace || t == TokenType::RightBrace) {
      left = 0;
      continue;
    }
    if (t == TokenType::LeftParen) continue;
    if (first && t == TokenType::Identifier) {
      std::string path;
      for (std::size_t i = 0; i < token->text.size(); ++i) {
        if (token->text.compare(i, 2, "::") == 0) {
          path += '/';
          ++i;
        } else {
          path += token->text[i];
        }
      }
      out.push_back(path + ".pm");
    } else if (t == TokenType::StringLiteral || t == TokenType::QuoteSingle || t == TokenType::QuoteDouble ||
               t == TokenType::InterpolatedString) {
      // The literal end of the string, before its closing delimiter.
      const std::string_view body = token->text.substr(0, token->text.empty() ? 0 : token->text.size() - 1);
      std::size_t from = body.size();
      while (from > 0 && (is_name_byte(body[from - 1]) || body[from - 1] == '.' || body[from - 1] == '/' ||
                          body[from - 1] == '-'))
        --from;
      std::string_view tail = body.substr(from);
      while (tail.starts_with("./") || tail.starts_with("/")) tail.remove_prefix(tail.front() == '/' ? 1 : 2);
      if (!tail.empty()) out.emplace_back(tail);
    }
    first = false;
  }
  return facts;
}

// Whether a file whose loads are `tails` loads the file at `uri`.
bool loads_uri(const std::vector<std::string>& tails, std::string_view uri) {
  return std::any_of(tails.begin(), tails.end(), [&](const std::string& tail) {
    return uri.size() > tail.size() && uri.ends_with(tail) && uri[uri.size() - tail.size() - 1] == '/';
  });
}

// Where this file spells sub `name` of `main` otherwise than at `at`: its
// declaration in `main`, and the first `::name` or `main::name` in code.
// The references of one spelling may leave out the other's sites, which
// are the same sub to perl.
std::vector<std::size_t> main_sub_spellings(std::string_view text, const parser::Node& root, std::string_view name) {
  using lexer::TokenType;
  std::vector<std::size_t> out;
  const std::string colons = "::" + std::string(name);
  const std::string qualified = "main" + colons;
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  bool after_sub = false, declaration = false, written = false;
  while ((!declaration || !written) && lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const TokenType t = token->token_type;
    if (t == TokenType::Whitespace || t == TokenType::Newline || t == TokenType::Comment || t == TokenType::Pod)
      continue;
    const bool was_sub = after_sub;
    after_sub = t == TokenType::Keyword && token->text == "sub";
    if (t != TokenType::Identifier) continue;
    const std::size_t at = token->start + token->text.size() - name.size();
    // `::name` may come as the operator `::` and the word.
    const bool after_colons = token->text == name && token->start >= 2 && text.compare(token->start - 2, 2, "::") == 0 &&
                              (token->start == 2 || !is_name_byte(text[token->start - 3]));
    if (token->text == colons || token->text == qualified || after_colons) {
      if (was_sub ? !declaration : !written) out.push_back(at);
      (was_sub ? declaration : written) = true;
    } else if (was_sub && !declaration && token->text == name &&
               semantic::package_in_node(root, token->start, "main") == "main") {
      out.push_back(at);
      declaration = true;
    }
  }
  return out;
}

// Whether the name at `at` is a variable's (`$Foo::bar`, `@bar`): a sub's
// rename never touches those.
bool sigil_before(std::string_view text, std::size_t at) {
  std::size_t p = at;
  // Back over a `Pkg::` qualifier.
  while (p >= 2 && text.substr(p - 2, 2) == "::") {
    p -= 2;
    while (p > 0 && is_name_byte(text[p - 1])) --p;
  }
  if (p == 0) return false;
  const char c = text[p - 1];
  return c == '$' || c == '@' || c == '%' || c == '*' || (c == '#' && p >= 2 && text[p - 2] == '$');
}

// The `sub` (or `method`) keyword right before the name at `at`, over blanks
// and a `Pkg::` qualifier.
bool sub_declaration_keyword_before(std::string_view text, std::size_t at) {
  std::size_t p = at;
  while (p >= 2 && text.substr(p - 2, 2) == "::") {
    p -= 2;
    while (p > 0 && is_name_byte(text[p - 1])) --p;
  }
  while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t' || text[p - 1] == '\n' || text[p - 1] == '\r')) --p;
  for (std::string_view kw : {std::string_view("sub"), std::string_view("method")}) {
    if (p >= kw.size() && text.substr(p - kw.size(), kw.size()) == kw &&
        (p == kw.size() || !is_name_byte(text[p - kw.size() - 1])) && p < at)
      return true;
  }
  return false;
}

// Blanks, comments and POD: no token a scan of code reads.
bool insignificant(const lexer::Token& t) {
  using lexer::TokenType;
  return t.token_type == TokenType::Whitespace || t.token_type == TokenType::Newline ||
         t.token_type == TokenType::Comment || t.token_type == TokenType::Pod;
}

// Whether the token is the bare word `word` (`use`, `package`).
bool is_word(const lexer::Token& t, std::string_view word) {
  return (t.token_type == lexer::TokenType::Keyword || t.token_type == lexer::TokenType::Identifier) && t.text == word;
}

// Words of a `use PKG LIST;` import list or an `@EXPORT`-style list that
// name `name` (`bar`, `&bar`), as byte offsets; lexer tokens, so comments
// and POD never count.
std::vector<std::size_t> listed_names(std::string_view text, std::string_view pkg, std::string_view name,
                                      bool exports) {
  using lexer::TokenType;
  std::vector<std::size_t> out;
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  enum class State { Idle, AfterUse, AfterPackage, InList } state = State::Idle;
  // `use Sub::Exporter -setup => { exports => [qw(name)] }` lists exports
  // too, and `use subs qw(name)` predeclares the package's own sub (without
  // it `name $x` before the sub's body reads as a method call on `$x`).
  // Either names the sub of the package it stands in: DBIx::Class's
  // ResultSet::Util exports its own `correlate`, not the one of the class
  // importing it under another name.
  std::string_view package = "main";
  const auto exporter = [&](std::string_view module) {
    return (module == "Sub::Exporter" || module == "Sub::Exporter::Progressive" || module == "subs") && package == pkg;
  };
  const auto scan = [&](const lexer::Token& t) {
    for (std::size_t at = t.start; at < t.end;) {
      const std::size_t found = text.find(name, at);
      if (found == std::string_view::npos || found + name.size() > t.end) break;
      const bool before = found > t.start && (is_name_byte(text[found - 1]) || text[found - 1] == ':');
      const bool after = found + name.size() < t.end && (is_name_byte(text[found + name.size()]) ||
                                                         text[found + name.size()] == ':');
      const bool sigil = found > t.start && (text[found - 1] == '$' || text[found - 1] == '@' ||
                                             text[found - 1] == '%' || text[found - 1] == '*');
      if (!before && !after && !sigil) out.push_back(found);
      at = found + 1;
    }
  };
  // A `package` inside a block ends at its brace (DBIx::Class::_Util's
  // `BEGIN { package DBIx::Class::_ENV_; ... }` before its `@EXPORT_OK`).
  int depth = 0;
  std::vector<std::pair<int, std::string_view>> packages; // (depth, name), innermost last
  int list_depth = 0;
  std::optional<lexer::Token> word; // a list's bare word, and whether `=>` follows it
  bool fat = false;
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto& t = *token;
    if (insignificant(t)) continue;
    if (t.token_type == TokenType::LeftBrace) {
      ++depth;
    } else if (t.token_type == TokenType::RightBrace) {
      --depth;
      while (!packages.empty() && packages.back().first > depth) packages.pop_back();
      package = packages.empty() ? std::string_view("main") : packages.back().second;
    }
    switch (state) {
    case State::Idle:
      if (is_word(t, "use"))
        state = State::AfterUse;
      else if (is_word(t, "package"))
        state = State::AfterPackage;
      // Another package's export lists name its own sub (Cwd's `@EXPORT`
      // has its `getcwd`, not CPAN's).
      else if (exports && t.token_type == TokenType::Identifier && package == pkg &&
               (t.text == "@EXPORT" || t.text == "@EXPORT_OK" || t.text == "%EXPORT_TAGS"))
        state = State::InList;
      break;
    case State::AfterUse:
      state = (exports ? exporter(t.text) : t.text == pkg) ? State::InList : State::Idle;
      list_depth = depth;
      break;
    case State::AfterPackage:
      // The name, whatever the lexer makes of it after a comment
      // (DBIx::Class::_Util's `package # hide from PAUSE` line).
      if (!t.text.empty() && (std::isalpha(static_cast<unsigned char>(t.text.front())) || t.text.front() == '_') &&
          std::all_of(t.text.begin(), t.text.end(),
                      [](char c) { return is_name_byte(c) || c == ':' || c == '\''; })) {
        package = t.text;
        if (!packages.empty() && packages.back().first == depth) packages.back().second = package;
        else packages.emplace_back(depth, package);
      }
      state = State::Idle;
      break;
    case State::InList:
      if (t.token_type == TokenType::Semicolon) {
        state = State::Idle;
        word.reset();
        break;
      }
      // `use Util correlate => { -as => 'corr' }`: a Sub::Exporter import
      // names the sub before its arguments' hash.
      if (word && fat && t.token_type == TokenType::LeftBrace && depth == list_depth + 1) scan(*word);
      fat = word && !fat && (t.token_type == TokenType::FatArrow || t.text == "=>");
      if (!fat) word.reset();
      if (t.token_type == TokenType::Identifier && depth == list_depth && !exports) word = t;
      if (t.token_type == TokenType::QuoteWords || t.token_type == TokenType::StringLiteral ||
          t.token_type == TokenType::QuoteSingle || t.token_type == TokenType::QuoteDouble ||
          t.token_type == TokenType::InterpolatedString)
        scan(t);
      break;
    }
  }
  return out;
}

// Each `->name` call of `text`, from the lexer's tokens, with the token
// before the arrow: `word` when that token is a name or a variable (not a
// bracket closing an expression), `after_call` when an arrow stands before
// it too (`$self->attribute->name`: a method's result).
struct ReceiverCall {
  std::size_t at; // the name
  std::string receiver;
  bool word;
  bool after_call;
};

std::vector<ReceiverCall> receiver_calls(std::string_view text, std::string_view name) {
  using lexer::TokenType;
  std::vector<ReceiverCall> out;
  if (text.find(name) == std::string_view::npos) return out;
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  // The last three significant tokens.
  std::optional<lexer::Token> earlier, before_arrow, last;
  const auto is_arrow = [](const std::optional<lexer::Token>& t) {
    return t && (t->token_type == TokenType::Arrow || (t->token_type == TokenType::Operator && t->text == "->"));
  };
  const auto is_name = [](const lexer::Token& t) {
    return t.token_type == TokenType::Identifier || t.token_type == TokenType::Keyword;
  };
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto& t = *token;
    if (insignificant(t)) continue;
    if (is_name(t) && t.text == name && is_arrow(last) && before_arrow)
      out.push_back({t.start, std::string(before_arrow->text), is_name(*before_arrow), is_arrow(earlier)});
    earlier = std::move(before_arrow);
    before_arrow = std::move(last);
    last = t;
  }
  return out;
}

// A `->name` call whose receiver's class cannot be told: a variable other
// than the invocant's usual names, or the result of an expression. Its
// line (0-based) is the answer.
std::optional<std::size_t> unknown_receiver_call(std::string_view text, std::string_view name) {
  for (const auto& call : receiver_calls(text, name)) {
    bool known = false;
    if (call.word) {
      const std::string_view v = call.receiver;
      if (!v.empty() && v.front() == '$')
        known = v == "$self" || v == "$this" || v == "$class" || v == "$proto" || v.find("::") != std::string_view::npos;
      else
        // A class name, `shift`, `__PACKAGE__`; not a method's result.
        known = !call.after_call;
    }
    if (!known) return std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(call.at), '\n');
  }
  return std::nullopt;
}

// Whether `sigiled` (`$LIMIT`) stands as a whole word in `text`.
bool names_sigiled(std::string_view text, std::string_view sigiled) {
  for (std::size_t at = text.find(sigiled); at != std::string_view::npos; at = text.find(sigiled, at + 1)) {
    const std::size_t end = at + sigiled.size();
    if (end < text.size() && (is_name_byte(text[end]) || text[end] == ':')) continue;
    return true;
  }
  return false;
}

// The module a `use` of `text` imports the package variable `sigiled`
// (`$LIMIT`, `%Config`) from: one whose import list names it, or, for a
// `use Module;` without a list, whose `@EXPORT` does (`module_text` reads
// the module; Config's `@Config::EXPORT = qw(%Config)`). Pragmas (`use
// vars`) import nothing. None when no `use` imports it.
std::optional<std::string> variable_import_source(
    std::string_view text, std::string_view sigiled,
    const std::function<std::optional<std::string>(std::string_view)>& module_text) {
  using lexer::TokenType;
  if (text.find("use") == std::string_view::npos) return std::nullopt;
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  enum class State { Idle, AfterUse, InList } state = State::Idle;
  std::string module;
  bool listed = false; // the list holds more than a version
  const auto default_exports = [&]() {
    const auto source = module_text(module);
    if (!source) return false;
    const std::string_view t = *source;
    for (std::size_t at = t.find("EXPORT"); at != std::string_view::npos; at = t.find("EXPORT", at + 1)) {
      if (at == 0 || (t[at - 1] != '@' && t[at - 1] != ':') || (at + 6 < t.size() && is_name_byte(t[at + 6])))
        continue;
      const std::size_t end = t.find(';', at);
      if (names_sigiled(t.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at), sigiled))
        return true;
    }
    return false;
  };
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto& t = *token;
    if (insignificant(t)) continue;
    switch (state) {
    case State::Idle:
      if (is_word(t, "use"))
        state = State::AfterUse;
      break;
    case State::AfterUse:
      module = t.text;
      listed = false;
      // Pragmas and versions import no package variable.
      state = !module.empty() && std::isupper(static_cast<unsigned char>(module.front())) ? State::InList : State::Idle;
      break;
    case State::InList:
      if (t.token_type == TokenType::Semicolon) {
        state = State::Idle;
        if (!listed && default_exports()) return module;
        break;
      }
      if (t.token_type == TokenType::Number) break;
      listed = true;
      if ((t.token_type == TokenType::QuoteWords || t.token_type == TokenType::StringLiteral ||
           t.token_type == TokenType::QuoteSingle || t.token_type == TokenType::QuoteDouble ||
           t.token_type == TokenType::InterpolatedString) &&
          names_sigiled(t.text, sigiled))
        return module;
      break;
    }
  }
  return std::nullopt;
}

// The `->name` calls of `text` on a class: a class word (`A->name`,
// `__PACKAGE__->name`, `shift->name`) or an invocant's usual name
// (`$self`, `$class`), never a method's result. `own`: the receiver stands
// for the package in effect there.
struct ClassReceiverCall {
  std::size_t at; // the name
  std::string receiver;
  bool own;
};

std::vector<ClassReceiverCall> class_receiver_calls(std::string_view text, std::string_view name) {
  std::vector<ClassReceiverCall> out;
  for (auto& call : receiver_calls(text, name)) {
    if (!call.word || call.after_call) continue;
    const std::string_view v = call.receiver;
    const bool own = v == "$self" || v == "$class" || v == "$this" || v == "$proto" || v == "shift" ||
                     v == "__PACKAGE__";
    if (own || (!v.empty() && v.front() != '$' && v.front() != '@' && v.front() != '%' && v.front() != '&'))
      out.push_back({call.at, std::move(call.receiver), own});
  }
  return out;
}

// The offsets of the bare name at the table's unqualified uses of a
// variable named `name` whose written form names the one of `sigil`
// (`$x[0]` and `$#x` name `@x`, `$x{k}` and `@x{...}` name `%x`, `$$x[0]`
// names `$x`), ascending.
std::vector<std::size_t> package_variable_sites(std::string_view text, const semantic::SymbolTable& table,
                                                std::string_view name, char sigil) {
  std::vector<std::size_t> out;
  for (const std::string& key : {std::string(name), "#" + std::string(name), "{" + std::string(name) + "}"}) {
    const auto it = table.references.find(key);
    if (it == table.references.end()) continue;
    for (const auto& r : it->second) {
      if (!semantic::is_variable(r.kind)) continue;
      std::size_t p = r.location.start;
      if (p >= text.size()) continue;
      const std::size_t sigil_at = p;
      char written = text[p];
      if (text.substr(p, 2) == "$#") {
        written = '@';
        p += 2;
      } else if (written == '$' || written == '@' || written == '%') {
        ++p;
      } else {
        continue;
      }
      const bool braced = p < text.size() && text[p] == '{';
      if (braced) ++p;
      if (text.substr(p, name.size()) != name) continue;
      const std::size_t after = p + name.size() + (braced ? 1 : 0);
      if (p + name.size() < text.size() && is_name_byte(text[p + name.size()])) continue;
      const char before = sigil_at > 0 ? text[sigil_at - 1] : '\0';
      // Code may put blanks, line ends and comments before a subscript.
      const std::size_t subscript = braced || r.in_text ? after : references::past_code_blanks(text, after);
      const char next = subscript < text.size() ? text[subscript] : '\0';
      if (written == '$' && (before == '$' || before == '@' || before == '%')) written = '$';
      else if (written != '@' || text.substr(sigil_at, 2) != "$#") {
        if (next == '[') written = '@';
        else if (next == '{') written = '%';
      }
      if (written == sigil) out.push_back(p);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The offsets of the bare name in the `our` declarations a `Readonly our
// $X => ...` or `const our $X => ...` makes of package `pkg`'s variable of
// `sigil` named `name` (perl compiles `&Readonly(\our $X, ...)`): the table
// keeps them as constants, which no reference lists. Ascending.
std::vector<std::size_t> wrapped_our_sites(std::string_view text, const semantic::SymbolTable& table,
                                           std::string_view pkg, std::string_view name, char sigil) {
  std::vector<std::size_t> out;
  const auto it = table.symbols.find(name);
  if (it == table.symbols.end()) return out;
  const std::string qualified = std::string(pkg) + "::" + std::string(name);
  for (const auto& s : it->second) {
    const std::size_t at = s.location.start;
    if (s.kind != SymbolKind::Constant || !s.declaration || (*s.declaration != "Readonly" && *s.declaration != "const") ||
        s.qualified_name != qualified || at + 1 + name.size() > text.size() || text[at] != sigil ||
        text.compare(at + 1, name.size(), name) != 0)
      continue;
    out.push_back(at + 1);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The line (0-based) of an `@EXPORT`, `@EXPORT_OK` or `%EXPORT_TAGS` list
// naming the variable `sigil``name` (`qw($x)`): its importers' uses are
// not followed. None when no list names it.
std::optional<std::size_t> exported_variable_line(std::string_view text, std::string_view name, char sigil) {
  using lexer::TokenType;
  if (text.find("EXPORT") == std::string_view::npos) return std::nullopt;
  const std::string spelled = std::string(1, sigil) + std::string(name);
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  bool in_list = false;
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto& t = *token;
    if (!in_list) {
      in_list = t.token_type == TokenType::Identifier &&
                (t.text == "@EXPORT" || t.text == "@EXPORT_OK" || t.text == "%EXPORT_TAGS");
      continue;
    }
    if (t.token_type == TokenType::Semicolon) {
      in_list = false;
      continue;
    }
    if (t.token_type != TokenType::QuoteWords && t.token_type != TokenType::StringLiteral &&
        t.token_type != TokenType::QuoteSingle && t.token_type != TokenType::QuoteDouble &&
        t.token_type != TokenType::InterpolatedString)
      continue;
    for (std::size_t at = text.find(spelled, t.start); at != std::string_view::npos && at + spelled.size() <= t.end;
         at = text.find(spelled, at + 1)) {
      const std::size_t end = at + spelled.size();
      if (end < t.end && (is_name_byte(text[end]) || text[end] == ':')) continue;
      if (at > t.start && (is_name_byte(text[at - 1]) || text[at - 1] == '\\')) continue;
      return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    }
  }
  return std::nullopt;
}

// Where a bare word of `root` calls sub `name` of package `pkg` without
// parentheses (`2 & K`, `eval { L }`): the word, alone or qualified with
// `pkg`, in code where `pkg` is in effect, after the sub's declaration
// (perl takes a bare word for a call only once it knows the sub; before,
// it is a string or an error). An invocant (`K->m`, `Pkg::K->m`) is a call
// too: perl -MO=Deparse prints `K()->m` once the sub is known. A filehandle
// or class (`print K $x`, `new K`, `K::->m`), a package name (`K::x`), a
// hash key (`{K}`, `K =>`) and a loop label (`next K`) are no calls. The
// offsets of the name, ascending.
std::vector<std::size_t> bareword_call_sites(std::string_view text, const parser::Node& root, std::string_view pkg,
                                             std::string_view name, bool declared_before = false) {
  namespace sk = parser::kinds;
  std::vector<std::size_t> out;
  if (text.find(name) == std::string_view::npos) return out;
  std::optional<std::size_t> declared;
  // Words in places that are never a call: a filehandle or class, a
  // subscript's key.
  std::set<const parser::Node*> no_call;
  parser::walk(root, [&](const parser::Node& node) {
    if (const auto* call = node.kind.get_if<sk::IndirectCall>()) no_call.insert(call->object.get());
    else if (const auto* subscript = node.kind.get_if<sk::Binary>(); subscript && subscript->op.ends_with("{}"))
      no_call.insert(subscript->right.get());
    if (const auto* sub = node.kind.get_if<sk::Subroutine>(); sub && sub->name && sub->name_span) {
      const std::string& written = *sub->name;
      const bool named = written == name || (written.size() > name.size() + 2 && written.ends_with(name) &&
                                             written.compare(0, written.size() - name.size() - 2, pkg) == 0 &&
                                             written.size() - name.size() - 2 == pkg.size());
      if (named && (written != name || semantic::package_in_node(root, node.location.start, "main") == pkg) &&
          (!declared || node.location.start < *declared))
        declared = node.location.start;
    }
    return parser::Walk::Continue;
  });
  if (!declared && declared_before && text.size() > 0) declared = 0;
  if (!declared) return out;
  const std::string qualified = std::string(pkg) + "::" + std::string(name);
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  parser::walk(root, [&](const parser::Node& node) {
    // `name $x` after the declaration: perl calls the sub with `$x`
    // (perl -MO=Deparse prints `name $x`), where the tree holds a method
    // call on `$x` written the indirect way.
    if (const auto* indirect = node.kind.get_if<sk::IndirectCall>();
        indirect && node.location.start > *declared && (indirect->method == name || indirect->method == qualified) &&
        indirect->object && indirect->object->kind.is<sk::Variable>() && node.location.start + name.size() <= text.size() &&
        text.substr(node.location.start, indirect->method.size()) == indirect->method &&
        (indirect->method == qualified || semantic::package_in_node(root, node.location.start, "main") == pkg)) {
      out.push_back(node.location.start + indirect->method.size() - name.size());
      return parser::Walk::Continue;
    }
    const auto* word = node.kind.get_if<sk::Identifier>();
    if (!word || node.location.start <= *declared || (word->name != name && word->name != qualified) ||
        no_call.contains(&node))
      return parser::Walk::Continue;
    const std::size_t start = node.location.start, end = std::min(node.location.end, text.size());
    if (end < start + name.size() || text.substr(end - name.size(), name.size()) != name) return parser::Walk::Continue;
    std::size_t after = end;
    while (after < text.size() && blank(text[after])) ++after;
    const std::string_view rest = text.substr(after);
    if (rest.starts_with("=>") || rest.starts_with("::") || rest.starts_with('\''))
      return parser::Walk::Continue;
    std::size_t before = start;
    while (before > 0 && blank(text[before - 1])) --before;
    std::size_t word_start = before;
    while (word_start > 0 && is_name_byte(text[word_start - 1])) --word_start;
    const std::string_view previous = text.substr(word_start, before - word_start);
    if (previous == "next" || previous == "last" || previous == "redo" || previous == "goto" || previous == "dump")
      return parser::Walk::Continue;
    const std::string in_effect = semantic::package_in_node(root, start, "main");
    if (word->name == name && in_effect != pkg) return parser::Walk::Continue;
    out.push_back(end - name.size());
    return parser::Walk::Continue;
  });
  std::sort(out.begin(), out.end());
  return out;
}

// Where a glob of the package variable `pkg::name` is given a reference to
// a variable of `sigil` (`*x = \@Other::x`, `*Pkg::x = \@y`): perl fills
// that slot of the glob, making the variable an alias, so the glob's name
// is the variable's. An unqualified glob is the package's in effect there
// (an `our` does not reach globs). The offsets of the name, ascending.
std::vector<std::size_t> glob_alias_sites(std::string_view text, const parser::Node& root, std::string_view pkg,
                                          std::string_view name, char sigil) {
  namespace sk = parser::kinds;
  std::vector<std::size_t> out;
  if (text.find(name) == std::string_view::npos) return out;
  const std::string qualified = std::string(pkg) + "::" + std::string(name);
  parser::walk(root, [&](const parser::Node& node) {
    const auto* assign = node.kind.get_if<sk::Assignment>();
    if (!assign || assign->op != "=" || !assign->lhs || !assign->rhs) return parser::Walk::Continue;
    const auto* glob = assign->lhs->kind.get_if<sk::Typeglob>();
    const auto* reference = assign->rhs->kind.get_if<sk::Unary>();
    if (!glob || !reference || reference->op != "\\" || !reference->operand) return parser::Walk::Continue;
    const std::size_t operand = reference->operand->location.start;
    if (operand >= text.size() || text[operand] != sigil) return parser::Walk::Continue;
    const bool named = glob->name == qualified ||
                       (glob->name == name && semantic::package_in_node(root, node.location.start, "main") == pkg) ||
                       (pkg == "main" && (glob->name == "::" + std::string(name)));
    if (!named) return parser::Walk::Continue;
    const std::size_t start = assign->lhs->location.start, end = std::min(assign->lhs->location.end, text.size());
    if (const auto at = name_in_span(text, start, end, name)) out.push_back(*at);
    return parser::Walk::Continue;
  });
  std::sort(out.begin(), out.end());
  return out;
}

// The line (0-based) of a glob assignment joining the glob of sub
// `pkg::name` to a glob of another name (`*Other::name = *Pkg::name`,
// `local *alias = \*name`, `*name = *other`): perl makes the two names one,
// sub and variables alike, so calls through the other name reach this sub
// (or calls of this name reach the other's). Renaming the sub alone would
// leave those calls to no sub, and renaming the glob too would change which
// variables the other name holds. Unqualified globs are the package's in
// effect. `root` is parsed only where the text spells such a glob.
std::optional<std::size_t> glob_to_glob_alias_line(std::string_view text, const parser::Node* root,
                                                   std::string_view pkg, std::string_view name) {
  namespace sk = parser::kinds;
  // Cheap look first: a `*` right before the name or its qualifier.
  bool spelled = false;
  for (std::size_t at = text.find(name); at != std::string_view::npos && !spelled; at = text.find(name, at + 1)) {
    if (at + name.size() < text.size() && is_name_byte(text[at + name.size()])) continue;
    std::size_t head = at;
    while (head > 0 && (is_name_byte(text[head - 1]) || text[head - 1] == ':')) --head;
    spelled = head > 0 && text[head - 1] == '*' && (head == at || text.substr(head, at - head).ends_with("::"));
  }
  if (!spelled) return std::nullopt;
  std::optional<parser::ParseOutcome> parsed;
  if (!root) {
    parsed = parser::parse(text);
    root = &parsed->tree;
  }
  const std::string qualified = std::string(pkg) + "::" + std::string(name);
  // The glob's name, when `node` is a glob or a reference to one.
  const auto glob_of = [](const parser::Node* node) -> const std::string* {
    if (!node) return nullptr;
    if (const auto* reference = node->kind.get_if<sk::Unary>(); reference && reference->op == "\\")
      node = reference->operand.get();
    if (!node) return nullptr;
    const auto* glob = node->kind.get_if<sk::Typeglob>();
    return glob ? &glob->name : nullptr;
  };
  std::optional<std::size_t> found;
  parser::walk(*root, [&](const parser::Node& node) {
    if (found) return parser::Walk::Skip;
    const auto* assign = node.kind.get_if<sk::Assignment>();
    if (!assign || assign->op != "=") return parser::Walk::Continue;
    const std::string* left = glob_of(assign->lhs.get());
    const std::string* right = glob_of(assign->rhs.get());
    if (!left || !right || assign->lhs->kind.is<sk::Unary>()) return parser::Walk::Continue;
    const auto names_it = [&](const std::string& glob) {
      return glob == qualified ||
             (glob == name && semantic::package_in_node(*root, node.location.start, "main") == pkg) ||
             (pkg == "main" && (glob == "::" + std::string(name) || glob == "main::" + std::string(name)));
    };
    if (names_it(*left) != names_it(*right))
      found = static_cast<std::size_t>(
          std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(node.location.start, text.size())), '\n'));
    return parser::Walk::Continue;
  });
  return found;
}

// Whether the name at `at` is written as a plain call (`reverse @x`,
// `reverse(...)`): no `->`, `&`, `*`, qualifier or `sub` before it.
bool plain_call_at(std::string_view text, std::size_t at) {
  if (at >= 2 && text.substr(at - 2, 2) == "::") return false;
  if (sub_declaration_keyword_before(text, at)) return false;
  std::size_t p = at;
  while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t' || text[p - 1] == '\n' || text[p - 1] == '\r')) --p;
  if (p == 0) return true;
  const char c = text[p - 1];
  if (c == '&' || c == '*' || c == '\'') return false;
  return !(c == '>' && p >= 2 && text[p - 2] == '-');
}


// The list of the `use`/`no` statement holding `at` (`use overload '""' =>
// sub { my $x ... }`), which the tree keeps as text: from after the module's
// name (and version) to the statement's `;`, as [start, end). None when `at`
// stands elsewhere, or the list holds a heredoc (its body lies past the `;`).
std::optional<std::pair<std::size_t, std::size_t>> use_list_around(std::string_view text, const parser::Node& root,
                                                                   std::size_t at) {
  using lexer::TokenType;
  std::size_t from = std::string_view::npos;
  parser::walk(root, [&](const parser::Node& node) {
    if (node.location.start > at) return parser::Walk::Skip;
    if ((node.kind.is<parser::kinds::Use>() || node.kind.is<parser::kinds::No>()) &&
        (from == std::string_view::npos || node.location.start > from))
      from = node.location.start;
    return parser::Walk::Continue;
  });
  if (from == std::string_view::npos) return std::nullopt;
  lexer::PerlLexer lexer(text.substr(from));
  std::optional<lexer::Token> token;
  std::size_t seen = 0, depth = 0, list_start = 0;
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto& t = *token;
    if (insignificant(t)) continue;
    if (t.token_type == TokenType::HeredocStart || t.token_type == TokenType::Error) return std::nullopt;
    ++seen;
    // `use`, the module's name, and a version that is no list's first item.
    if (seen <= 2) {
      list_start = from + t.end;
      continue;
    }
    if (seen == 3 && (t.token_type == TokenType::Number || t.token_type == TokenType::Version)) {
      list_start = from + t.end;
      continue;
    }
    if (t.token_type == TokenType::LeftParen || t.token_type == TokenType::LeftBracket ||
        t.token_type == TokenType::LeftBrace)
      ++depth;
    else if ((t.token_type == TokenType::RightParen || t.token_type == TokenType::RightBracket ||
              t.token_type == TokenType::RightBrace) && depth > 0)
      --depth;
    else if (t.token_type == TokenType::Semicolon && depth == 0) {
      const std::size_t end = from + t.end;
      if (at < list_start || at >= end) return std::nullopt;
      return std::pair{list_start, end};
    }
  }
  return std::nullopt;
}

// The line (0-based) of the first `->name` or `->SUPER::name` call in
// `text`, from the lexer's tokens: comments, POD and strings hold none.
std::optional<std::size_t> method_call_line(std::string_view text, std::string_view name) {
  using lexer::TokenType;
  if (text.find(name) == std::string_view::npos) return std::nullopt;
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  bool arrow = false;
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto& t = *token;
    if (insignificant(t)) continue;
    if (arrow && (t.token_type == TokenType::Identifier || t.token_type == TokenType::Keyword) &&
        (t.text == name || (t.text.size() == name.size() + 7 && t.text.starts_with("SUPER::") && t.text.ends_with(name))))
      return std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(t.start), '\n');
    arrow = t.token_type == TokenType::Arrow || (t.token_type == TokenType::Operator && t.text == "->");
  }
  return std::nullopt;
}

// The line (0-based) of a call of `pkg::name` in `text`: written qualified
// (`POE::Kernel::_warn "..."`, `&Pkg::name`), or plain under a `package pkg`
// statement (POE::Resource::Signals's `_warn(...)` in package POE::Kernel).
// None otherwise.
std::optional<std::size_t> function_call_line(std::string_view text, std::string_view pkg, std::string_view name) {
  using lexer::TokenType;
  if (text.find(name) == std::string_view::npos) return std::nullopt;
  const std::string qualified = std::string(pkg) + "::" + std::string(name);
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  std::string_view in = "main";
  std::optional<lexer::Token> before; // the significant token before this one
  bool package_word = false;
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto& t = *token;
    if (insignificant(t)) continue;
    const bool word = t.token_type == TokenType::Identifier || t.token_type == TokenType::Keyword;
    if (package_word && word) in = text.substr(t.start, t.end - t.start);
    const bool after_arrow = before && (before->token_type == TokenType::Arrow || before->text == "->");
    const bool declared = before && before->text == "sub";
    if (word && !after_arrow && !declared && (t.text == qualified || (t.text == name && in == pkg))) {
      // A hash key (`{_warn}`, `_warn =>`) names no sub.
      std::optional<lexer::Token> next;
      lexer::PerlLexer ahead(text.substr(t.end));
      while (ahead.next_token(next) && next->token_type != TokenType::Eof && insignificant(*next)) {
      }
      const bool key = next && (next->text == "=>" || (before && before->token_type == TokenType::LeftBrace &&
                                                       next->token_type == TokenType::RightBrace));
      if (!key) return std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(t.start), '\n');
    }
    package_word = word && t.text == "package";
    before = t;
  }
  return std::nullopt;
}

// The classes above `pkg` (its parents and roles, theirs, ...) and below it
// (the packages naming it a parent, theirs, ...), as the index records them;
// true for one above.
std::map<std::string, bool> class_relatives(const workspace::WorkspaceIndex& index, const std::string& pkg) {
  constexpr std::size_t kMost = 512;
  std::map<std::string, bool> out;
  std::vector<std::string> todo{pkg};
  while (!todo.empty() && out.size() < kMost) {
    const std::string p = std::move(todo.back());
    todo.pop_back();
    const auto relations = index.package_relations(p);
    if (!relations) continue;
    for (const auto* list : {&relations->parents, &relations->roles})
      for (const auto& above : *list)
        if (above != pkg && out.emplace(above, true).second) todo.push_back(above);
  }
  todo = {pkg};
  while (!todo.empty() && out.size() < kMost) {
    const std::string p = std::move(todo.back());
    todo.pop_back();
    for (const auto& child : index.package_children(p))
      if (child.name != pkg && out.emplace(child.name, false).second) todo.push_back(child.name);
  }
  return out;
}

// Whether `text` spells `word` whole (no name character or `::` glued to
// either end).
bool spells_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if (at > 0 && (is_name_byte(text[at - 1]) || text[at - 1] == ':')) continue;
    if (end < text.size() && (is_name_byte(text[end]) || (text[end] == ':' && end + 1 < text.size() && text[end + 1] == ':')))
      continue;
    return true;
  }
  return false;
}

// The module names under `pkg`'s own (`Pkg::Immutable::Trait`, its last
// part capitalised, as a module's is) that `text` spells: the traits and
// helpers a class names for its own use (Class::MOP::Class's default
// `immutable_trait`), which may define its methods or wrap them. At most
// `most`, in text order.
std::vector<std::string> modules_under(std::string_view text, std::string_view pkg, std::size_t most) {
  std::vector<std::string> out;
  const std::string head = std::string(pkg) + "::";
  for (std::size_t at = text.find(head); at != std::string_view::npos && out.size() < most;
       at = text.find(head, at + 1)) {
    if (at > 0 && (is_name_byte(text[at - 1]) || text[at - 1] == ':')) continue;
    std::size_t end = at + head.size();
    while (end < text.size() && (is_name_byte(text[end]) || (text[end] == ':' && end + 1 < text.size() &&
                                                              text[end + 1] == ':' && (end += 1)))) ++end;
    const std::string_view full = text.substr(at, end - at);
    if (full.ends_with(":")) continue;
    const std::size_t last = full.rfind("::") + 2;
    if (last >= full.size() || !std::isupper(static_cast<unsigned char>(full[last]))) continue;
    if (std::find(out.begin(), out.end(), full) == out.end()) out.emplace_back(full);
  }
  return out;
}

// The plain module names `use` and `require` statements of `text` load, in
// text order, at most `most`.
std::vector<std::string> loaded_modules(std::string_view text, std::size_t most) {
  using lexer::TokenType;
  std::vector<std::string> out;
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  bool after = false;
  while (out.size() < most && lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto& t = *token;
    if (insignificant(t)) continue;
    if (after && t.token_type == TokenType::Identifier && t.text.find("::") != std::string::npos &&
        std::find(out.begin(), out.end(), t.text) == out.end())
      out.emplace_back(t.text);
    after = (t.token_type == TokenType::Keyword || t.token_type == TokenType::Identifier) &&
            (t.text == "use" || t.text == "require");
  }
  return out;
}

// The line (0-based) of a method modifier naming `name` in `text`
// (`around name => sub {...}`, `before [qw(a name)] => ...`, `after
// 'name'`): perl's class then holds a wrapper that calls the method by
// that name. None otherwise.
std::optional<std::size_t> modifier_line(std::string_view text, std::string_view name) {
  using lexer::TokenType;
  if (text.find(name) == std::string_view::npos) return std::nullopt;
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  bool modifier = false;
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto& t = *token;
    if (insignificant(t)) continue;
    if (modifier && (t.token_type == TokenType::LeftParen || t.token_type == TokenType::LeftBracket)) continue;
    if (modifier) {
      for (std::size_t at = text.find(name, t.start); at != std::string_view::npos && at + name.size() <= t.end;
           at = text.find(name, at + 1))
        if ((at == t.start || !is_name_byte(text[at - 1])) &&
            (at + name.size() == t.end || !is_name_byte(text[at + name.size()])))
          return std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    }
    modifier = (t.token_type == TokenType::Identifier || t.token_type == TokenType::Keyword) &&
               (t.text == "around" || t.text == "before" || t.text == "after");
  }
  return std::nullopt;
}

// Where `use vars` lists in `text` (parsed as `root`) declare `sigil`
// `name` of `pkg` (`use vars qw($x)` in it, or `$Pkg::x` anywhere): the
// names' offsets. With no `pkg`, of any package. The statements and their
// packages come from the tree: a block's `package` ends at its brace, one
// spelled over two lines (CPAN.pm's `package\n CPAN::Eval;`) counts, and
// comments, POD and strings never do.
std::vector<std::size_t> use_vars_sites(std::string_view text, const parser::Node& root,
                                        std::optional<std::string_view> pkg, std::string_view name, char sigil) {
  std::vector<std::size_t> out;
  if (text.find("vars") == std::string_view::npos) return out;
  parser::walk(root, [&](const parser::Node& node) {
    const auto* use = node.kind.get_if<parser::kinds::Use>();
    if (!use) return parser::Walk::Continue;
    if (use->module != "vars") return parser::Walk::Skip;
    const std::size_t from = std::min(node.location.start, text.size());
    const std::size_t end = std::min(node.location.end, text.size());
    const std::size_t list = text.find("vars", from);
    if (list == std::string_view::npos || list >= end) return parser::Walk::Skip;
    const std::string in_effect = semantic::package_in_node(root, node.location.start, "main");
    for (std::size_t p = text.find(sigil, list); p < end; p = text.find(sigil, p + 1)) {
      std::size_t q = p + 1;
      while (q < end && (is_name_byte(text[q]) || text.substr(q, 2) == "::")) q += text.substr(q, 2) == "::" ? 2 : 1;
      const std::string_view written = text.substr(p + 1, q - p - 1);
      const std::size_t sep = written.rfind("::");
      const std::string_view bare = sep == std::string_view::npos ? written : written.substr(sep + 2);
      if (bare != name) continue;
      const std::string_view qualifier = sep == std::string_view::npos ? std::string_view(in_effect) : written.substr(0, sep);
      if (!pkg || qualifier == *pkg || (qualifier.empty() && *pkg == "main")) out.push_back(q - name.size());
    }
    return parser::Walk::Skip;
  });
  std::sort(out.begin(), out.end());
  return out;
}

class Planner {
public:
  Planner(const RenameContext& c, std::size_t offset) : c_(c), doc_(c.document), offset_(offset) {}

  RenameOutcome run(std::string_view new_name);

private:
  RenameOutcome lexical(const semantic::Symbol& symbol, std::string_view new_name);
  std::optional<RenameOutcome> lexical_in_use_list(std::size_t at, std::string_view new_name);
  RenameOutcome by_references(const semantic::SymbolKey& key, std::string_view new_name, bool variable);
  RenameOutcome package(const std::string& old_name, std::string_view new_name);
  std::optional<RenameOutcome> require_index() const;
  const semantic::Symbol* variable_symbol_at(std::size_t at, bool as_element = true) const;
  std::optional<std::string> defined_outside(const std::string& pkg, const std::string& name,
                                             const std::set<std::string>& declaring,
                                             const std::set<std::string>& calling);
  std::optional<std::string> variable_package_at(std::size_t at, std::string_view name, char sigil);
  std::optional<std::string> called_from_compiled_code(const std::vector<base::WireLocation>& sites, char sigil,
                                                       std::string_view package, std::string_view name);
  // `$self->mk` or `A::mk` in package A, which imports `mk` from Ex and
  // declares no sub of the name: Ex's sub, as the references key it.
  semantic::SymbolKey imported_sub_key(const semantic::SymbolKey& key) {
    if (semantic::package_in_node(*doc_.tree, offset_, "main") != *key.pkg) return key;
    if (const auto it = table_->symbols.find(*key.name); it != table_->symbols.end())
      for (const auto& s : it->second)
        if (s.kind == SymbolKind::Subroutine || s.kind == SymbolKind::Method) return key;
    std::optional<std::string> source = semantic::ImportTable(*doc_.tree).source_of(*key.name);
    if (!source || *source == *key.pkg) {
      navigation::NavigationServices services = c_.services;
      if (c_.index_state != RenameIndexState::Ready) services.index = nullptr;
      source = navigation::default_export_source(doc_.text, *key.name,
                                                 [&](std::string_view module) { return module_text_of(services, module); });
    }
    if (!source || *source == *key.pkg) return key;
    return semantic::SymbolKey(*source, *key.name, std::nullopt, semantic::SymKind::Sub);
  }
  // The text of the file the index defines `module` in.
  std::optional<std::string> module_text_of(const navigation::NavigationServices& services, std::string_view module) {
    const auto at = services.index ? services.index->find_definition(module) : std::nullopt;
    return at ? text_of(uri_for(at->uri)) : std::nullopt;
  }
  std::optional<std::string> text_of(const std::string& uri) {
    if (base::uri_key(uri) == base::uri_key(doc_.uri)) return std::string(doc_.text);
    auto [it, fresh] = texts_.try_emplace(uri);
    if (fresh && c_.text_of) it->second = c_.text_of(uri);
    return it->second;
  }
  std::string uri_for(const std::string& uri) const {
    return base::uri_key(uri) == base::uri_key(doc_.uri) ? doc_.uri : uri;
  }

  const RenameContext& c_;
  const navigation::NavigationDocument& doc_;
  std::size_t offset_;
  std::optional<semantic::SymbolTable> own_table_;
  const semantic::SymbolTable* table_ = nullptr;
  std::string token_;
  std::map<std::string, std::optional<std::string>> texts_;
  references::DeclarationEnds in_scope_from_;
};

std::optional<RenameOutcome> Planner::require_index() const {
  switch (c_.index_state) {
  case RenameIndexState::Ready: return std::nullopt;
  case RenameIndexState::NotReady:
  case RenameIndexState::Absent:
  case RenameIndexState::Stale:
    break;
  }
  return outcome(RenameStatus::IndexNotReady, "workspace_index_not_ready",
                 "Workspace rename refused: the workspace index is not ready (" + c_.index_label + ")");
}

const semantic::Symbol* Planner::variable_symbol_at(std::size_t at, bool as_element) const {
  const auto& table = *table_;
  // The innermost: `has handle => sub { my $self ... }` records the
  // attribute over the whole statement, around the variables inside it.
  const semantic::Symbol* best = nullptr;
  for (const auto& [name, list] : table.symbols)
    for (const auto& s : list)
      if ((semantic::is_variable(s.kind) || is_wrapped_lexical(s)) && s.location.start <= at && at < s.location.end &&
          (!best || s.location.end - s.location.start < best->location.end - best->location.start))
        best = &s;
  if (best) return best;
  for (const auto& [name, list] : table.references)
    for (const auto& r : list)
      if (semantic::is_variable(r.kind) && r.location.start <= at && at < r.location.end) {
        // Code records `$h{k}` and `$list[0]` under the sigil as written: in
        // code the element is `%h`'s or `@list`'s whatever scalar of the name
        // there is (the caller holds the cursor to the sites found, as a
        // pattern may read `$x[ab]` as `$x`). `$#list` is recorded as `#list`.
        const std::string_view bare = std::string_view(r.name).substr(r.name.starts_with('#') ? 1 : 0);
        if (as_element)
          if (const auto written = references::written_variable(doc_.text, r);
              written && written->kind != r.kind)
            if (const auto found = table.find_symbol(bare, r.scope_id, written->kind); !found.empty())
              return found.front();
        const auto found = table.find_symbol(r.name, r.scope_id, r.kind);
        if (!found.empty()) return found.front();
        // `const my $X => ...` is recorded as a constant.
        for (const semantic::Symbol* s : table.find_symbol(r.name, r.scope_id, SymbolKind::Constant))
          if (lexical_kind(doc_.text, *s) == r.kind) return s;
        return nullptr;
      }
  return nullptr;
}

// The package perl gives an unqualified package variable of `sigil` named
// `name` at `at` in this document (`references::variable_package_at`).
std::optional<std::string> Planner::variable_package_at(std::size_t at, std::string_view name, char sigil) {
  const auto kind = semantic::kind_for_sigil(std::string_view(&sigil, 1));
  if (!doc_.tree) return std::nullopt;
  if (!kind) return semantic::package_in_node(*doc_.tree, at, "main");
  return references::variable_package_at(*table_, *doc_.tree, doc_.text, at, name, *kind, &in_scope_from_);
}

// Why a method of `pkg` named `name` may be reached from a module outside
// the workspace, which no rename edits: an installed class above it
// (parents and roles, theirs in turn, as the installed summaries give
// them) or a module its declaring files name under its own name (a trait
// perl applies to it at load time: Class::MOP::Class::Immutable::Trait
// wraps `linearized_isa`) defines a sub of the name, or calls `->name`.
// Modules the workspace holds are the index's to answer. None otherwise.
std::optional<std::string> Planner::defined_outside(const std::string& pkg, const std::string& name,
                                                    const std::set<std::string>& declaring,
                                                    const std::set<std::string>& calling) {
  const auto& services = c_.services;
  if (!services.installed) return std::nullopt;
  constexpr std::size_t kMost = 64;
  std::vector<std::pair<std::string, std::string>> todo; // a class, and how the renamed one reaches it
  std::set<std::string> queued{pkg};
  const auto queue = [&](const std::string& other, std::string how) {
    if (queued.size() < kMost && queued.insert(other).second) todo.emplace_back(other, std::move(how));
  };
  if (services.index)
    for (const auto& [other, above] : class_relatives(*services.index, pkg))
      if (above) queue(other, "a class it inherits from");
  // The modules the declaring files load count where their text spells the
  // class's name (Class::MOP::MiniTrait calling `->add_around_method_modifier`
  // on the Class::MOP::Class it makes of its argument).
  std::set<std::string> loaded;
  for (const auto& uri : declaring)
    if (const auto text = text_of(uri)) {
      for (auto& module : modules_under(*text, pkg, 16)) queue(module, "named in " + uri);
      for (auto& module : loaded_modules(*text, 32))
        if (!queued.contains(module)) {
          loaded.insert(module);
          queue(module, "loaded by " + uri);
        }
    }
  // And those the files calling it load: Moose.pm loads the installed
  // Moose::Util::TypeConstraints, which calls `Moose::Exporter->setup_import_methods`.
  for (const auto& uri : calling) {
    if (queued.size() >= kMost) break; // nothing more would be read: no file need be lexed
    if (!declaring.contains(uri))
      if (const auto text = text_of(uri))
        for (auto& module : loaded_modules(*text, 32))
          if (!queued.contains(module)) {
            loaded.insert(module);
            queue(module, "loaded by " + uri);
          }
  }
  const std::string qualified = pkg + "::" + name;
  while (!todo.empty()) {
    auto [other, how] = std::move(todo.back());
    todo.pop_back();
    if (services.index && !services.index->definition_candidates(other + "::" + name).empty()) {
      if (how.starts_with("named in "))
        return "'" + name + "' is defined in " + other + " too, " + how + ": perl may give it to " + pkg;
      continue; // a workspace class above it: the relatives' check answers
    }
    const auto found = services.installed->find(other);
    if (!found || !found->file || !found->package) continue;
    const std::string& file = found->file->uri;
    if (services.index && services.index->contains(file)) continue;
    const auto text = text_of(file);
    if (loaded.contains(other) && (!text || (!spells_word(*text, pkg) && text->find(qualified) == std::string::npos)))
      continue;
    if (found->package->sub(name))
      return "'" + name + "' is defined in " + other + " (" + file + "), outside the workspace, " + how +
             ": a method call may reach either";
    if (text) {
      if (const auto line = method_call_line(*text, name))
        return "'->" + name + "' at line " + std::to_string(*line + 1) + " of " + file + ", in " + other +
               ", outside the workspace, " + how + ", may call it";
      if (const auto line = modifier_line(*text, name))
        return "a method modifier at line " + std::to_string(*line + 1) + " of " + file + ", in " + other +
               ", outside the workspace, " + how + ", wraps '" + name + "'";
      if (const auto line = function_call_line(*text, pkg, name))
        return "'" + name + "' at line " + std::to_string(*line + 1) + " of " + file + ", in " + other +
               ", outside the workspace, " + how + ", calls " + qualified;
    }
    if (loaded.contains(other)) continue; // a module it loads is no class above it
    for (const auto& parent : found->parents) queue(parent, "a class it inherits from");
    for (const auto& role : found->package->roles) queue(role, "a class it inherits from");
  }
  return std::nullopt;
}

// Why compiled code calls `package::name` by name: a file among the sites'
// (the declaration's among them) declares the package and loads a shared
// object or C source that names it (compiled_callers.hpp). None otherwise,
// or when the caller gave no folders to read.
std::optional<std::string> Planner::called_from_compiled_code(const std::vector<base::WireLocation>& sites, char sigil,
                                                              std::string_view package, std::string_view name) {
  if (!c_.library_roots) return std::nullopt;
  std::optional<base::PathRoots> roots;
  std::set<std::string> seen;
  std::vector<std::string> uris{doc_.uri};
  for (const auto& site : sites) uris.push_back(uri_for(site.uri));
  for (const auto& uri : uris) {
    if (!seen.insert(base::uri_key(uri)).second) continue;
    const auto text = text_of(uri);
    if (!text || !workspace::installed::loads_compiled_code(*text) ||
        !workspace::installed::find_package_declaration(*text, package))
      continue;
    const auto path = base::uri_to_fs_path(uri);
    if (!path) continue;
    if (!roots) roots = c_.library_roots();
    if (const auto file = compiled_code_naming(*path, *text, package, name, *roots))
      return compiled_caller_reason(package, name, *file, sigil);
  }
  return std::nullopt;
}

RenameOutcome Planner::lexical(const semantic::Symbol& start, std::string_view new_name) {
  // `foreach $x` without `my` is the lexical in scope around the loop.
  const semantic::Symbol* declared = &start;
  if (is_implicit_loop_variable(*doc_.tree, start.location.start)) {
    declared = nullptr;
    if (const auto scope = table_->scopes.find(start.scope_id); scope != table_->scopes.end() && scope->second.parent)
      for (const semantic::Symbol* s : table_->find_symbol(start.name, *scope->second.parent, start.kind))
        if (s->location.start < start.location.start && s->declaration &&
            (*s->declaration == "my" || *s->declaration == "state") &&
            !is_implicit_loop_variable(*doc_.tree, s->location.start)) {
          declared = s;
          break;
        }
    if (!declared) return outcome(RenameStatus::Refused, "unplaceable_occurrence");
  }
  const semantic::Symbol& symbol = *declared;
  const auto kind = lexical_kind(doc_.text, symbol);
  if (!kind) return outcome(RenameStatus::Refused, "unplaceable_occurrence");
  const std::string sigil(semantic::sigil(*kind));
  const std::string variable = sigil + symbol.name;
  // The token may be an element (`$list[0]` names `@list`): its sigil is not the variable's.
  auto target = normalize_rename_target(variable, new_name);
  if (!target) {
    if (!new_name.empty() && (new_name.front() == '$' || new_name.front() == '@' || new_name.front() == '%') &&
        !token_.empty() && new_name.front() == token_.front() && token_.front() != variable.front())
      target = normalize_rename_target(variable, new_name.substr(1));
    if (!target) {
      auto err = normalize_rename_target(token_, new_name);
      return outcome(RenameStatus::InvalidTarget, "invalid_target", err ? target.error() : err.error());
    }
  }
  const std::string new_bare(strip_perl_sigil(*target));
  if (new_bare == symbol.name) return outcome(RenameStatus::Refused, "same_name");
  std::optional<std::size_t> string_eval;
  const auto sites =
      scoped_lexical_rename_sites(doc_.text, *doc_.tree, *table_, symbol.location.start, variable, &string_eval,
                                  is_module_file(doc_.uri));
  if (!sites && string_eval) {
    // The evidence, for the log: the eval, whose text perl compiles in the
    // variable's scope and may name it.
    const base::LineIndex lines{std::string(doc_.text)};
    return outcome(RenameStatus::Refused, "string_eval_in_reach",
                   "a string eval at line " + std::to_string(lines.offset_to_position(*string_eval).line + 1) +
                       " runs text made at run time, which may name " + variable);
  }
  if (!sites) return outcome(RenameStatus::Refused, "unplaceable_occurrence");
  // Capture: the new name written anywhere after a sigil in the old one's
  // reach (a use that would bind to the renamed variable, or a declaration
  // that would take over its uses), or declared in the same scope.
  const auto reach = lexical_reach(doc_.text, *doc_.tree, *table_, symbol.location.start, variable);
  const std::string_view text = doc_.text;
  if (!sigilled_names(text, *reach, new_bare).empty())
    return outcome(RenameStatus::InvalidTarget, "name_conflict", "A symbol named '" + *target + "' already exists");
  if (const auto it = table_->symbols.find(new_bare); it != table_->symbols.end())
    for (const auto& s : it->second)
      if (lexical_kind(text, s) == kind && s.scope_id == symbol.scope_id)
        return outcome(RenameStatus::InvalidTarget, "name_conflict", "A symbol named '" + *target + "' already exists");
  EditSet edits;
  // Each edit covers the sigil as written there (`$list[0]`, `$#list`, `@list[1]`).
  for (const std::size_t at : *sites) {
    const std::size_t from = at >= 2 && text.substr(at - 2, 2) == "$#" ? at - 2 : at - 1;
    edits.add(doc_.uri, doc_.text, from, at + symbol.name.size(),
              std::string(text.substr(from, at - from)) + new_bare);
  }
  RenameOutcome o = outcome(RenameStatus::Edits, "same_file_lexical");
  o.files = edits.take();
  return o;
}

// A lexical declared in a `use` list's code (`use overload '""' => sub { my
// $x ... }`), which the tree keeps as text: the list is parsed as code on its
// own, at its own offsets (the rest blanked, lines kept), and renamed there;
// no use of it can stand outside the list.
std::optional<RenameOutcome> Planner::lexical_in_use_list(std::size_t at, std::string_view new_name) {
  const auto list = use_list_around(doc_.text, *doc_.tree, at);
  if (!list) return std::nullopt;
  std::string code(doc_.text.size(), ' ');
  for (std::size_t i = 0; i < doc_.text.size(); ++i)
    if (doc_.text[i] == '\n') code[i] = '\n';
  code.replace(list->first, list->second - list->first, doc_.text.substr(list->first, list->second - list->first));
  const auto parsed = parser::parse(code);
  if (!parsed.clean()) return std::nullopt;
  RenameContext context;
  context.document = navigation::NavigationDocument{doc_.uri, code, &parsed.tree};
  Planner inner(context, offset_);
  inner.table_ = &inner.own_table_.emplace(semantic::extract_symbols(code, parsed.tree));
  inner.token_ = token_;
  const semantic::Symbol* symbol = inner.variable_symbol_at(at);
  if (!symbol || !symbol->declaration ||
      (*symbol->declaration != "my" && *symbol->declaration != "state" && !is_wrapped_lexical(*symbol)))
    return std::nullopt;
  RenameOutcome o = inner.lexical(*symbol, new_name);
  // Positions on the document's own lines (a blanked character may have
  // been wider).
  EditSet edits;
  for (const auto& file : o.files)
    for (const auto& e : file.edits) edits.add(doc_.uri, doc_.text, e.start, e.end, e.new_text);
  o.files = edits.take();
  return o;
}

RenameOutcome Planner::by_references(const semantic::SymbolKey& asked, std::string_view new_name, bool variable) {
  references::ReferenceQuery query;
  query.include_declaration = true;
  query.cap = std::numeric_limits<std::size_t>::max();
  navigation::NavigationServices services = c_.services;
  if (c_.index_state != RenameIndexState::Ready) services.index = nullptr;
  // A variable is the one the references engine keys: `$Foo::x[0]` is
  // `@Foo::x`, whatever package is in effect where it is written.
  std::optional<references::ReferenceAnswer> variable_found;
  semantic::SymbolKey key = asked;
  if (variable) {
    variable_found = references::find_reference_locations(doc_, offset_, services, query);
    const std::string& k = variable_found->key;
    if (const std::size_t sep = k.rfind("::");
        !variable_found->lexical && sep != std::string::npos && k.size() > 1 && (k[0] == '$' || k[0] == '@' || k[0] == '%'))
      key = semantic::SymbolKey(sep == 1 ? std::string_view("main") : std::string_view(k).substr(1, sep - 1),
                                std::string_view(k).substr(sep + 2), k[0], semantic::SymKind::Var);
  }
  const std::string& name = *key.name;
  const bool named_package = *key.pkg != "main";
  // The debugger's variables: `caller` in package DB fills `@DB::args`, and
  // perl sets `$DB::single`, `$DB::sub`, `%DB::sub`...
  if (variable && *key.pkg == "DB")
    return ambiguous("perl reads '" + std::string(1, key.sigil.value_or('$')) + "DB::" + name + "' by its name");
  // A name shared across files is renamed everywhere or nowhere.
  if (named_package)
    if (auto refused = require_index()) return std::move(*refused);
  std::string target_token = token_;
  if (variable && key.sigil) target_token = std::string(1, *key.sigil) + name;
  auto target = normalize_rename_target(variable ? target_token : name, new_name);
  if (!target) return outcome(RenameStatus::InvalidTarget, "invalid_target", target.error());
  const std::string new_bare(strip_perl_sigil(*target));
  if (new_bare.find("::") != std::string::npos)
    return outcome(RenameStatus::InvalidTarget, "invalid_target", "Invalid identifier: " + std::string(new_name));
  if (new_bare == name) return outcome(RenameStatus::Refused, "same_name");
  // Perl calls `AUTOLOAD`, `DESTROY`, `import`, ... by their names: under
  // another name those calls find nothing.
  if (!variable)
    if (auto why = perl_calls_by_name(name)) return ambiguous(std::move(*why));
  // Package variables perl, or the core modules, read by name: sort's `$a`
  // and `$b`, `@ISA`, `$VERSION`, `@EXPORT`, `$AUTOLOAD`, `%ENV`...
  static constexpr std::string_view kReadByName[] = {
      "a", "b", "ISA", "EXPORT", "EXPORT_OK", "EXPORT_TAGS", "EXPORT_FAIL", "VERSION", "AUTOLOAD", "CARP_NOT", "ENV",
      "INC", "ARGV", "ARGVOUT", "SIG", "STDIN", "STDOUT", "STDERR", "DATA"};
  if (variable && std::find(std::begin(kReadByName), std::end(kReadByName), name) != std::end(kReadByName))
    return ambiguous("perl reads '" + std::string(1, key.sigil.value_or('$')) + name + "' by its name");

  auto found = variable_found ? std::move(*variable_found)
                              : references::find_reference_locations(doc_, offset_, services, query);
  // `::name`, `main::name` and `name` in `main` are one sub: the sites of
  // each spelling.
  if (!variable && *key.pkg == "main" && doc_.tree) {
    std::set<std::tuple<std::string, std::uint32_t, std::uint32_t>> seen;
    for (const auto& l : found.locations)
      seen.emplace(base::uri_key(l.uri), l.range.start.line, l.range.start.character);
    for (const std::size_t at : main_sub_spellings(doc_.text, *doc_.tree, name)) {
      if (at <= offset_ && offset_ <= at + name.size()) continue;
      for (auto& l : references::find_reference_locations(doc_, at, services, query).locations)
        if (seen.emplace(base::uri_key(l.uri), l.range.start.line, l.range.start.character).second)
          found.locations.push_back(std::move(l));
    }
  }
  // `Readonly our $X => ...` declares the package's variable, kept as a
  // constant the references never list: its name is renamed with the uses,
  // which are asked at a use when the cursor stands on the declaration.
  std::vector<std::size_t> wrapped_ours;
  if (variable && key.sigil) wrapped_ours = wrapped_our_sites(doc_.text, *table_, *key.pkg, name, *key.sigil);
  if (found.locations.empty() && !wrapped_ours.empty())
    for (const std::size_t at : package_variable_sites(doc_.text, *table_, name, *key.sigil))
      if (const auto in = variable_package_at(at, name, *key.sigil); in && *in == *key.pkg) {
        found = references::find_reference_locations(doc_, at, services, query);
        break;
      }
  if (found.locations.empty() && wrapped_ours.empty()) return outcome(RenameStatus::NoSymbol, "no_references");
  // A variable an export list names is the importers' too, under its name;
  // their uses are not followed.
  if (variable && key.sigil) {
    std::set<std::string> seen{doc_.uri};
    // A module outside the workspace (Config, whose `@EXPORT` holds
    // `%Config`) through its export statements, as perl would load it.
    const auto module_source = [&](std::string_view module) -> std::optional<std::string> {
      if (auto text = module_text_of(services, module)) return text;
      const auto uri = services.resolve_module_uri ? services.resolve_module_uri(module, offset_) : std::nullopt;
      return uri && !uri->empty() ? navigation::module_export_statements(services.index, *uri, services.exports)
                                  : std::nullopt;
    };
    const auto exported = [&](const std::string& uri) -> std::optional<RenameOutcome> {
      const auto text = uri == doc_.uri ? std::optional<std::string>(std::string(doc_.text)) : text_of(uri);
      if (!text) return std::nullopt;
      if (const auto line = exported_variable_line(*text, name, *key.sigil))
        return ambiguous("'" + std::string(1, *key.sigil) + name + "' is named in an export list at line " +
                         std::to_string(*line + 1) + " of " + uri + ": the files importing it are not followed");
      // Imported, the name is the module's variable there (encoding.pm's
      // `%Config` after `use Config`): renamed in the importer alone, its
      // uses read an empty variable of their own.
      if (const auto module = variable_import_source(*text, std::string(1, *key.sigil) + name, module_source))
        return ambiguous("'" + std::string(1, *key.sigil) + name + "' is imported from " + *module + " in " + uri +
                         ": the module's variable, whose importers are not followed");
      return std::nullopt;
    };
    if (auto refused = exported(doc_.uri)) return std::move(*refused);
    for (const auto& location : found.locations)
      if (const std::string uri = uri_for(location.uri); seen.insert(uri).second)
        if (auto refused = exported(uri)) return std::move(*refused);
  }
  // C code of the package's shared object calling the sub by its name
  // (`call_pv("Encode::define_encoding", ...)`), or reading the variable
  // (`get_sv("Coro::State::diehook", ...)`), would find nothing.
  if (!variable || key.sigil)
    if (auto why = called_from_compiled_code(found.locations, variable ? *key.sigil : '\0', *key.pkg, name))
      return ambiguous(std::move(*why));
  // A package variable written where the table sees no use (`${NAME}` in a
  // pattern) would keep its old name there: nothing is renamed.
  // One in the code of an `eval <<'EOC'` is placed by reading that code;
  // `read_uses` holds those read so, the table's sites aside.
  std::vector<std::size_t> read_uses;
  // A `use vars` list's names are read below, whichever package's they are:
  // text a string eval of run-time code could never take for a use.
  std::vector<std::size_t> in_use_vars;
  if (variable && doc_.tree)
    for (const char sigil : {'$', '@', '%'})
      for (const std::size_t at : use_vars_sites(doc_.text, *doc_.tree, std::nullopt, name, sigil))
        in_use_vars.push_back(at);
  std::sort(in_use_vars.begin(), in_use_vars.end());
  // Uses the table passed over in strings, patterns and the code of string
  // evals (GlobMapper's `s/$noPreBS[\(\)]//`, a scalar before a character
  // class; `eval q{ "\}" . $N }`, whose code perl reads without the
  // backslash), read as a lexical's are.
  std::optional<std::size_t> unplaced;
  const auto text_uses = [&]() -> std::optional<std::vector<std::size_t>> {
    if (!key.sigil || !doc_.tree) return std::nullopt;
    const SymbolKind kind = *key.sigil == '@'   ? SymbolKind::ArrayVariable
                            : *key.sigil == '%' ? SymbolKind::HashVariable
                                                : SymbolKind::ScalarVariable;
    return unrecorded_variable_uses(doc_.text, *doc_.tree, *table_, {0, doc_.text.size()}, name, kind, in_use_vars,
                                    &unplaced);
  };
  // Where the refusal below comes from, for the user to look at.
  const auto unplaceable = [&] {
    if (!unplaced) return outcome(RenameStatus::Refused, "unplaceable_occurrence");
    const auto line = std::count(doc_.text.begin(), doc_.text.begin() + static_cast<std::ptrdiff_t>(*unplaced), '\n') + 1;
    // As written there: `\$Alias\{$k\}` in a string is the `$Alias` of `%Alias`.
    std::size_t sigil = *unplaced;
    while (sigil > 0 && (doc_.text[sigil - 1] == '{' || doc_.text[sigil - 1] == ' ' || doc_.text[sigil - 1] == '\t'))
      --sigil;
    const std::string written = sigil > 0 ? std::string(1, doc_.text[sigil - 1]) + name : name;
    return outcome(RenameStatus::Refused, "unplaceable_occurrence",
                   "the occurrence of '" + written + "' at line " + std::to_string(line) +
                       " cannot be told a use of it or text, and renaming the others alone could break the program");
  };
  const bool unrecorded =
      variable && !every_occurrence_recorded(doc_.text, *table_, {0, doc_.text.size()}, name, in_use_vars);
  if (const auto placed = unrecorded ? text_uses() : std::nullopt) {
    for (const std::size_t at : *placed)
      if (const auto in = variable_package_at(at, name, *key.sigil); in && *in == *key.pkg)
        read_uses.push_back(at);
  } else if (unrecorded) {
    const auto in_evals = key.sigil && doc_.tree
                              ? eval_heredoc_variable_uses(doc_.text, *doc_.tree, std::string(1, *key.sigil) + name)
                              : std::nullopt;
    if (!in_evals || in_evals->bodies.empty()) return unplaceable();
    std::size_t from = 0;
    auto bodies = in_evals->bodies;
    std::sort(bodies.begin(), bodies.end());
    bodies.emplace_back(doc_.text.size(), doc_.text.size());
    for (const auto& [start, end] : bodies) {
      if (start > from && !every_occurrence_recorded(doc_.text, *table_, {from, start}, name, in_use_vars))
        return unplaceable();
      from = std::max(from, end);
    }
    for (const auto& [eval, at] : in_evals->uses)
      if (const auto in = variable_package_at(eval, name, *key.sigil); in && *in == *key.pkg)
        read_uses.push_back(at);
  }

  // A sub of `main` declared in this file and in another is two programs'
  // own subs (each script its `usage`): the other file's sites are its sub's.
  // Scripts share `main` only where one loads the other (`require`, `do`,
  // `use`, through files that hold a use or a declaration): another script's
  // calls of the name are its own, its imports' or its subs'.
  std::set<std::string> other_programs;
  if (!variable && *key.pkg == "main") {
    std::set<std::string> declares;
    std::set<std::string> involved{doc_.uri};
    for (const auto& location : found.locations) {
      const std::string uri = uri_for(location.uri);
      involved.insert(uri);
      const auto text = text_of(uri);
      if (!text) continue;
      const base::LineIndex lines(*text);
      const auto s = lines.position_to_offset(location.range.start.line, location.range.start.character);
      const auto e = lines.position_to_offset(location.range.end.line, location.range.end.character);
      if (!s || !e) continue;
      if (const auto at = name_in_span(*text, *s, *e, name); at && sub_declaration_keyword_before(*text, *at))
        declares.insert(uri);
    }
    if (c_.services.index && c_.index_state == RenameIndexState::Ready)
      for (const auto& candidate : c_.services.index->definition_candidates("main::" + name))
        declares.insert(uri_for(candidate.uri));
    if (declares.contains(doc_.uri))
      for (const auto& uri : declares)
        if (uri != doc_.uri) other_programs.insert(uri);
    involved.insert(declares.begin(), declares.end());
    // The files joined to this one by loads; another script's declaration of
    // the name cuts the join there.
    // A module is joined to whatever loads it.
    std::map<std::string, MainJoin> facts;
    for (const auto& uri : involved)
      if (const auto text = text_of(uri)) facts[uri] = main_join_facts(*text);
    std::set<std::string> joined{doc_.uri};
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& uri : involved) {
        if (joined.contains(uri) || other_programs.contains(uri)) continue;
        const bool join = facts[uri].named_package || std::any_of(joined.begin(), joined.end(), [&](const std::string& j) {
          return loads_uri(facts[j].tails, uri) || loads_uri(facts[uri].tails, j);
        });
        if (join) grew = joined.insert(uri).second;
      }
    }
    for (const auto& uri : involved)
      if (!joined.contains(uri)) other_programs.insert(uri);
  }

  EditSet edits;
  std::set<std::string> files;
  bool declared = false;
  std::set<std::string> declaring; // the files with a `sub` declaration of it
  for (const auto& location : found.locations) {
    const std::string uri = uri_for(location.uri);
    if (other_programs.contains(uri)) continue;
    const auto text = text_of(uri);
    if (!text) return outcome(RenameStatus::Refused, "unreadable_file");
    const base::LineIndex lines(*text);
    const auto s = lines.position_to_offset(location.range.start.line, location.range.start.character);
    const auto e = lines.position_to_offset(location.range.end.line, location.range.end.character);
    if (!s || !e) return outcome(RenameStatus::Refused, "same_file_semantic_range_mismatch");
    // Pass C: each site holds the name as a whole word, or nothing is renamed.
    const auto at = name_in_span(*text, *s, *e, name);
    if (!at) return outcome(RenameStatus::Refused, "same_file_semantic_range_mismatch");
    if (!variable && sigil_before(*text, *at)) continue;
    // In this file an unqualified package variable is the one perl gives it.
    if (variable && key.sigil && uri == doc_.uri && !(*at >= 2 && text->compare(*at - 2, 2, "::") == 0))
      if (const auto in = variable_package_at(*at, name, *key.sigil); !in || *in != *key.pkg) continue;
    if (!variable && sub_declaration_keyword_before(*text, *at)) {
      declared = true;
      declaring.insert(uri);
    }
    // A sub named like a builtin: a plain call is the builtin wherever the
    // sub is not imported (perl: "Ambiguous call resolved as CORE::...").
    if (!variable && perls_own_function(name) && plain_call_at(*text, *at)) {
      if (is_feature_keyword(name))
        return ambiguous("'" + name + "' at line " + std::to_string(lines.offset_to_position(*at).line + 1) + " of " +
                         uri + " may be the builtin, where its feature is on");
      if (!listed_names(*text, *key.pkg, name, false).empty())
        return ambiguous("'" + name + "' at line " + std::to_string(lines.offset_to_position(*at).line + 1) + " of " +
                         uri + " is imported over a builtin of its name");
      continue;
    }
    if (variable && *at > 0 && ((*text)[*at - 1] == '$' || (*text)[*at - 1] == '@' || (*text)[*at - 1] == '%'))
      edits.add(uri, *text, *at - 1, *at + name.size(), std::string(1, (*text)[*at - 1]) + new_bare);
    else
      edits.add(uri, *text, *at, *at + name.size(), new_bare);
    files.insert(uri);
  }
  // Uses of the variable in this file the references miss where an `our`
  // of its package, declared under another package, reaches them.
  if (variable && key.sigil)
    for (const auto& at : package_variable_sites(doc_.text, *table_, name, *key.sigil))
      if (const auto in = variable_package_at(at, name, *key.sigil); in && *in == *key.pkg) {
        const char written = at > 0 ? doc_.text[at - 1] : '\0';
        if (written == '$' || written == '@' || written == '%')
          edits.add(doc_.uri, doc_.text, at - 1, at + name.size(), std::string(1, written) + new_bare);
        else
          edits.add(doc_.uri, doc_.text, at, at + name.size(), new_bare);
      }
  for (const std::size_t at : read_uses) edits.add(doc_.uri, doc_.text, at, at + name.size(), new_bare);
  for (const std::size_t at : wrapped_ours)
    edits.add(doc_.uri, doc_.text, at - 1, at + name.size(), std::string(1, *key.sigil) + new_bare);
  // `use vars qw($x)` declares the variable (strict then lets `$x` stand):
  // the word in its list, in each file edited, where its package is the key's.
  if (variable && key.sigil) {
    std::set<std::string> edited{doc_.uri};
    for (const auto& f : edits.uris()) edited.insert(f);
    for (const auto& uri : edited) {
      const auto text = text_of(uri);
      if (!text || text->find("vars") == std::string_view::npos) continue;
      std::optional<parser::ParseOutcome> parsed;
      if (uri != doc_.uri || !doc_.tree) parsed = parser::parse(*text);
      for (const std::size_t at : use_vars_sites(*text, parsed ? parsed->tree : *doc_.tree, *key.pkg, name, *key.sigil))
        edits.add(uri, *text, at, at + name.size(), new_bare);
    }
  }
  // A glob made an alias of the variable in this file (`*x = \@Other::x`).
  if (variable && key.sigil)
    for (const std::size_t at : glob_alias_sites(doc_.text, *doc_.tree, *key.pkg, name, *key.sigil))
      edits.add(doc_.uri, doc_.text, at, at + name.size(), new_bare);
  if (!variable) {
    // A sub of no file we can see (a module's, a builtin) is not ours to rename.
    if (!declared) return outcome(RenameStatus::Refused, "no_declaration");
    // A method of a class: a sub of the name in a class above or below it
    // overrides it or is overridden by it (renamed alone, a call meant for
    // one reaches the other), and `$self->name` written in one of those
    // classes may call it. Neither is a site the references hold.
    if (services.index && *key.pkg != "main")
      if (const auto relatives = class_relatives(*services.index, *key.pkg); !relatives.empty()) {
        const auto which = [&](bool above) { return above ? "a class it inherits from" : "a class inheriting from it"; };
        for (const auto& [other, above] : relatives)
          if (!services.index->definition_candidates(other + "::" + name).empty())
            return ambiguous("'" + name + "' is defined in " + other + " too, " + which(above) +
                             ": a method call may reach either");
        std::set<std::string> seen;
        for (const auto& site : services.index->find_references(name)) {
          const std::string uri = uri_for(site.uri);
          if (!seen.insert(uri).second) continue;
          for (const auto& [package, relations] : services.index->file_package_relations(uri)) {
            const auto relative = relatives.find(package);
            if (relative == relatives.end()) continue;
            const auto text = text_of(uri);
            if (!text) continue;
            if (const auto line = method_call_line(*text, name))
              return ambiguous("'->" + name + "' at line " + std::to_string(*line + 1) + " of " + uri + ", in " +
                               package + ", " + which(relative->second) + ", may call it");
            break;
          }
        }
      }
    if (*key.pkg != "main")
      if (auto why = defined_outside(*key.pkg, name, declaring, files)) return ambiguous(std::move(*why));
    // Bare words calling it in the files declaring it, which no reference
    // lists, and in the other files entering its package, which load the
    // file declaring it first (AnyEvent::Util's `$! = WSAEINVAL`, declared in
    // AnyEvent/constants.pl, which `use AnyEvent` requires).
    std::set<std::string> entering;
    if (services.index && *key.pkg != "main")
      for (const auto& candidate : services.index->definition_candidates(*key.pkg))
        if (const std::string uri = uri_for(candidate.uri); !declaring.contains(uri) && !other_programs.contains(uri))
          entering.insert(uri);
    std::set<std::string> bare_word_files = declaring;
    bare_word_files.insert(entering.begin(), entering.end());
    for (const auto& uri : bare_word_files) {
      const auto text = text_of(uri);
      if (!text || perls_own_function(name)) continue;
      std::optional<parser::ParseOutcome> parsed;
      const parser::Node* root = doc_.tree;
      if (uri != doc_.uri || !root) {
        parsed = parser::parse(*text);
        if (parsed->fatal) return outcome(RenameStatus::Refused, "unreadable_file");
        root = &parsed->tree;
      }
      for (const std::size_t at : bareword_call_sites(*text, *root, *key.pkg, name, entering.contains(uri)))
        edits.add(uri, *text, at, at + name.size(), new_bare);
      for (const std::size_t at : references::use_code_reference_sites(*text, *root, *key.pkg, name))
        edits.add(uri, *text, at, at + name.size(), new_bare);
    }
    // The files that load the package: their import lists, and method calls there.
    if (services.index) {
      for (const auto& dependent : services.index->find_dependents(*key.pkg)) files.insert(uri_for(dependent));
      // A method call stands anywhere, in files that never load the package.
      for (const auto& site : services.index->find_references(name)) files.insert(uri_for(site.uri));
    }
    files.insert(doc_.uri);
    files.insert(entering.begin(), entering.end());
    for (const auto& uri : other_programs) files.erase(uri);
    bool imported_somewhere = false; // some file's import list names it
    for (const auto& uri : files) {
      const auto text = text_of(uri);
      if (!text) continue;
      if (const auto line = unknown_receiver_call(*text, name))
        return ambiguous("'->" + name + "' is called on a receiver of unknown class at line " +
                         std::to_string(*line + 1) + " of " + uri);
      if (const auto line = glob_to_glob_alias_line(*text, uri == doc_.uri ? doc_.tree : nullptr, *key.pkg, name))
        return ambiguous("a glob assignment at line " + std::to_string(*line + 1) + " of " + uri +
                         " gives '" + name + "' another name, its variables with it");
      // Strings perl may take for the name: edited where they name this sub
      // for certain, else the rename would leave a call by name behind.
      for (const auto& named : strings_naming_sub(*text, *key.pkg, name)) {
        if (named.proven) {
          edits.add(uri, *text, named.at, named.at + name.size(), new_bare);
          continue;
        }
        const auto line = std::count(text->begin(), text->begin() + static_cast<std::ptrdiff_t>(named.at), '\n');
        return ambiguous(named.how + " at line " + std::to_string(line + 1) + " of " + uri + " may name '" + name +
                         "' for a call by name");
      }
      for (const std::size_t at : listed_names(*text, *key.pkg, name, false))
        edits.add(uri, *text, at, at + name.size(), new_bare);
      for (const std::size_t at : listed_names(*text, *key.pkg, name, true))
        edits.add(uri, *text, at, at + name.size(), new_bare);
      // Calls in the code of an `s///e`, which the tree keeps as text: the
      // sub's own when written `Pkg::name` with its package, when the package
      // there is its package (this file), or when the file imports it.
      const bool imports = !listed_names(*text, *key.pkg, name, false).empty();
      imported_somewhere = imported_somewhere || imports;
      // `name->method` where the file imports the sub: perl calls it first.
      if (imports)
        for (const std::size_t at : bareword_invocant_sites(*text, name))
          edits.add(uri, *text, at, at + name.size(), new_bare);
      auto sites = substitution_code_sites(*text, name);
      const auto interpolated = interpolated_code_sites(*text, name);
      sites.insert(sites.end(), interpolated.begin(), interpolated.end());
      // A format's argument lines, code the tree keeps as the body's text.
      const auto in_formats = format_code_sites(*text, name);
      sites.insert(sites.end(), in_formats.begin(), in_formats.end());
      if (sites.empty()) continue;
      for (const std::size_t at : sites) {
        std::size_t head = at;
        while (head >= 2 && text->compare(head - 2, 2, "::") == 0) {
          head -= 2;
          while (head > 0 && is_name_byte((*text)[head - 1])) --head;
        }
        bool ours = imports;
        if (head < at) ours = text->compare(head, at - 2 - head, *key.pkg) == 0 && at - 2 - head == key.pkg->size();
        else if (uri == doc_.uri) ours = semantic::package_in_node(*doc_.tree, at, "main") == *key.pkg;
        if (ours) edits.add(uri, *text, at, at + name.size(), new_bare);
      }
    }
    // Method calls that reach the sub through an import: `use Ex qw(mk)` in
    // class A makes it a method of A and of A's subclasses (`A->mk`,
    // `__PACKAGE__->mk`, `B->mk`), which perl finds in A's symbol table.
    // Only where a file imports it by name or its module exports it by
    // default (most subs a method call names are neither: the files are
    // not read again for them).
    const bool imported = imported_somewhere || std::any_of(declaring.begin(), declaring.end(), [&](const std::string& uri) {
      const auto text = text_of(uri);
      return text && navigation::exports_by_default(*text, name);
    });
    // `use Pkg qw(name)` in a class's file, or a bare `use Pkg;` of a
    // module whose `@EXPORT` lists it. Outlives `owners`, which calls it.
    const auto module_text = [&](std::string_view module) { return module_text_of(services, module); };
    std::optional<references::ImportedMethodOwners> owners;
    if (services.index && *key.pkg != "main" && imported) {
      owners.emplace(
          *services.index, *key.pkg, name, [&](const std::string& uri) { return text_of(uri_for(uri)); },
          [&](std::string_view text) {
            return !listed_names(text, *key.pkg, name, false).empty() ||
                   navigation::default_export_source(text, name, module_text) == *key.pkg;
          });
    }
    if (owners)
      for (const auto& uri : files) {
        const auto text = text_of(uri);
        if (!text) continue;
        const auto calls = class_receiver_calls(*text, name);
        if (calls.empty()) continue;
        std::optional<parser::ParseOutcome> parsed;
        const parser::Node* root = uri == doc_.uri ? doc_.tree : nullptr;
        for (const auto& call : calls) {
          std::string cls = call.receiver;
          if (call.own) {
            if (!root) {
              parsed = parser::parse(*text);
              root = &parsed->tree;
            }
            cls = semantic::package_in_node(*root, call.at, "main");
          }
          if (cls != *key.pkg && owners->owner(cls) == references::MethodOwner::Key)
            edits.add(uri, *text, call.at, call.at + name.size(), new_bare);
        }
      }
    // A class importing it with a relative defining a sub of the name: a
    // call on one may reach either, before and after the rename alike only
    // while the names match.
    if (owners)
      for (const auto& importer : owners->importing_classes())
        for (const auto& [other, above] : class_relatives(*services.index, importer))
          if (other != *key.pkg && !services.index->definition_candidates(other + "::" + name).empty())
            return ambiguous("'" + name + "' is defined in " + other + " too, " +
                             (above ? "a class above " : "a class inheriting from ") + importer +
                             ", which imports it: a method call may reach either");
    // Capture: a sub of the new name in the same package already.
    const std::string qualified_new = *key.pkg + "::" + new_bare;
    bool exists = false;
    if (const auto it = table_->symbols.find(new_bare); it != table_->symbols.end())
      for (const auto& s : it->second)
        if ((s.kind == SymbolKind::Subroutine || s.kind == SymbolKind::Method) && s.qualified_name == qualified_new)
          exists = true;
    if (!exists && services.index && !services.index->definition_candidates(qualified_new).empty()) exists = true;
    if (exists)
      return outcome(RenameStatus::InvalidTarget, "name_conflict", "A symbol named '" + new_bare + "' already exists");
  }
  RenameOutcome o = outcome(RenameStatus::Edits, services.index ? "full_index_workspace_edit"
                                                 : variable         ? "same_file_semantic"
                                                                    : "same_file_main_sub");
  o.files = edits.take();
  return o;
}

RenameOutcome Planner::package(const std::string& old_name, std::string_view new_name) {
  if (auto refused = require_index()) return std::move(*refused);
  if (!is_perl_identifier(new_name, true))
    return outcome(RenameStatus::InvalidTarget, "invalid_target",
                   new_name.empty() ? "Invalid identifier: empty rename target"
                                    : "Invalid identifier: " + std::string(new_name));
  if (new_name == old_name) return outcome(RenameStatus::Refused, "same_name");
  const auto* index = c_.services.index;
  std::set<std::string> files{doc_.uri};
  if (index) {
    for (const auto& c : index->definition_candidates(old_name)) files.insert(uri_for(c.uri));
    for (const auto& d : index->find_dependents(old_name)) files.insert(uri_for(d));
    if (!index->definition_candidates(std::string(new_name)).empty())
      return outcome(RenameStatus::InvalidTarget, "name_conflict",
                     "A symbol named '" + std::string(new_name) + "' already exists");
  }
  EditSet edits;
  for (const auto& uri : files) {
    const auto text = text_of(uri);
    if (!text) continue;
    const auto plan = perl::plan_module_rename_edits(*text, old_name, new_name);
    if (plan.edits.empty()) continue;
    // Line starts, "\n" separated, as the module planner counts lines.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text->size(); ++i)
      if ((*text)[i] == '\n') starts.push_back(i + 1);
    for (const auto& e : plan.edits) {
      if (e.line >= starts.size()) continue;
      const std::size_t ls = starts[e.line];
      const std::string_view old_line = std::string_view(*text).substr(ls, e.end_col);
      const std::string_view new_line = e.new_text;
      // Only what differs: the line's common head and tail stay.
      std::size_t head = 0;
      while (head < old_line.size() && head < new_line.size() && old_line[head] == new_line[head]) ++head;
      std::size_t tail = 0;
      while (tail < old_line.size() - head && tail < new_line.size() - head &&
             old_line[old_line.size() - 1 - tail] == new_line[new_line.size() - 1 - tail])
        ++tail;
      // Whole words: back to the start of the name that changed.
      while (head > 0 && (is_name_byte(old_line[head - 1]) || old_line[head - 1] == ':')) --head;
      while (tail > 0 && is_name_byte(old_line[old_line.size() - tail])) --tail;
      edits.add(uri, *text, ls + head, ls + old_line.size() - tail,
                std::string(new_line.substr(head, new_line.size() - head - tail)));
    }
  }
  if (edits.empty()) return outcome(RenameStatus::NoSymbol, "no_references");
  RenameOutcome o = outcome(RenameStatus::Edits, "full_index_workspace_edit");
  o.files = edits.take();
  return o;
}

// The package a `package NAME` statement at `offset` declares, when the
// offset is on its name.
std::optional<std::string> package_declared_at(const parser::Node& root, std::string_view text, std::size_t offset) {
  std::optional<std::string> found;
  parser::walk(root, [&](const parser::Node& node) {
    if (found || node.location.start > offset || offset > node.location.end) return parser::Walk::Skip;
    if (const auto* p = node.kind.get_if<parser::kinds::Package>()) {
      const auto at = name_in_span(text, node.location.start, std::min(node.location.end, text.size()), p->name);
      if (at && *at <= offset && offset <= *at + p->name.size()) found = p->name;
    }
    return parser::Walk::Continue;
  });
  return found;
}

// The start of the top-level statement at or before `offset`: lexing from
// there sees the same tokens around the offset as lexing the whole file.
std::size_t statement_start_before(const parser::Node& root, std::size_t offset) {
  const auto* program = root.kind.get_if<parser::kinds::Program>();
  if (!program) return 0;
  std::size_t from = 0;
  for (const auto& statement : program->statements) {
    if (statement.location.start > offset) break;
    from = statement.location.start;
  }
  return from;
}

RenameOutcome Planner::run(std::string_view new_name) {
  if (!doc_.tree) return outcome(RenameStatus::NoSymbol, "no_tree");
  const std::string_view text = doc_.text;
  if (rename_blocked_at(text, offset_, statement_start_before(*doc_.tree, offset_)))
    return outcome(RenameStatus::Refused, "blocked_context");
  auto token = rename_token_at(text, offset_);
  if (!token) return outcome(RenameStatus::NoSymbol, "no_symbol");
  // On the name in `$#list` the word is `@list`'s last index: read it with
  // its `$#`, as the variable's uses are recorded.
  if (token->start >= 2 && text.substr(token->start - 2, 2) == "$#" && token->text.front() != '$' &&
      token->text.front() != '@' && token->text.front() != '%')
    token = RenameToken{"$#" + token->text, token->start - 2, token->end};
  token_ = token->text;
  table_ = doc_.symbols;
  if (!table_) table_ = &own_table_.emplace(semantic::extract_symbols(text, *doc_.tree));

  RenameOutcome o;
  if (const auto declared = package_declared_at(*doc_.tree, text, offset_)) {
    o = package(*declared, new_name);
  } else {
    // The key costs a walk of the tree: a lexical does without it.
    const auto key_at = [&] {
      const std::string pkg = semantic::package_in_node(*doc_.tree, offset_, "main");
      return semantic::symbol_at_cursor_with_source(*doc_.tree, offset_, pkg, text);
    };
    if (token->text.front() == '$' || token->text.front() == '@' || token->text.front() == '%') {
      const semantic::Symbol* symbol = variable_symbol_at(token->start);
      const bool is_lexical = symbol && (!symbol->declaration || *symbol->declaration == "my" ||
                                         *symbol->declaration == "state" || is_wrapped_lexical(*symbol));
      std::optional<semantic::SymbolKey> key;
      std::optional<RenameOutcome> in_list;
      if (symbol && is_lexical && symbol->declaration) {
        o = lexical(*symbol, new_name);
        // The cursor's own name must be one of the sites: read as an element,
        // a pattern's `/$x[ab]/` is `$x` (a lexical, or the global) before a
        // character class.
        const auto covers_cursor = [&](const RenameOutcome& r) {
          return std::any_of(r.files.begin(), r.files.end(), [&](const RenameFileEdits& f) {
            return std::any_of(f.edits.begin(), f.edits.end(),
                               [&](const auto& e) { return e.start < token->end && token->start < e.end; });
          });
        };
        if (o.status == RenameStatus::Edits && !covers_cursor(o)) {
          const semantic::Symbol* plain = variable_symbol_at(token->start, false);
          if (plain && plain != symbol && plain->declaration &&
              (*plain->declaration == "my" || *plain->declaration == "state" || is_wrapped_lexical(*plain)))
            o = lexical(*plain, new_name);
          else if (!plain && (key = key_at()) && key->kind == semantic::SymKind::Var)
            o = by_references(*key, new_name, true);
          if (o.status == RenameStatus::Edits && !covers_cursor(o))
            o = outcome(RenameStatus::Refused, "unplaceable_occurrence");
        }
      } else if (!symbol && (in_list = lexical_in_use_list(token->start, new_name))) {
        o = std::move(*in_list);
      } else if ((key = key_at()) && key->kind == semantic::SymKind::Var) {
        o = by_references(*key, new_name, true);
      } else if (!symbol && use_list_around(text, *doc_.tree, token->start)) {
        // A global in a `use` list (Moose::Object's `use if (not our
        // $__mx_is_compiled), ...`), text to the tree: its uses there are
        // not placed, and the user is told so instead of getting nothing.
        o = outcome(RenameStatus::Refused, "unplaceable_occurrence",
                    "'" + token->text + "' is written in a use statement's arguments, where no use of it is placed");
      } else {
        o = outcome(RenameStatus::NoSymbol, "no_symbol");
      }
    } else if (perls_own_function(token_) && !is_feature_keyword(token_) && plain_call_at(text, token->start) &&
               (table_->symbols.contains(token_) ||
                table_->symbols.contains(semantic::package_in_node(*doc_.tree, offset_, "main") + "::" + token_))) {
      // The builtin, whatever sub of its name the file declares: refused
      // with its reason, as the word names a sub elsewhere in the file
      // (`eval { }` beside `sub eval`, callable only as `&eval`,
      // `Pkg::eval` or `->eval`).
      o = outcome(RenameStatus::Refused, "builtin_call");
    } else if (const auto key = key_at(); key && key->kind == semantic::SymKind::Pack) {
      o = package(*key->name, new_name);
    } else if (key && key->kind == semantic::SymKind::Var && key->name->find("::") != std::string::npos) {
      // On the name of `$Foo::x`.
      o = by_references(*key, new_name, true);
    } else if (key && key->kind == semantic::SymKind::Sub) {
      // `::name` is perl's `main::name`.
      o = key->pkg->empty() ? by_references(semantic::SymbolKey("main", *key->name, std::nullopt, semantic::SymKind::Sub),
                                            new_name, false)
                            : by_references(imported_sub_key(*key), new_name, false);
    } else {
      o = outcome(RenameStatus::NoSymbol, "no_symbol");
    }
  }
  o.symbol = token_;
  if (o.status == RenameStatus::Edits && o.files.empty()) o.status = RenameStatus::NoSymbol;
  return o;
}

} // namespace

std::optional<PrepareRenameAnswer> prepare_rename(std::string_view text, const parser::Node* tree, std::size_t offset) {
  if (!tree || rename_blocked_at(text, offset, statement_start_before(*tree, offset))) return std::nullopt;
  auto token = rename_token_at(text, offset);
  if (!token) return std::nullopt;
  // A package's name is shown whole (`Foo::Bar`).
  if (const auto declared = package_declared_at(*tree, text, offset)) {
    if (auto whole = rename_token_at(text, offset, true); whole && whole->text == *declared) token = std::move(whole);
  } else if (auto whole = rename_token_at(text, offset, true); whole && whole->text != token->text) {
    const std::string pkg = semantic::package_in_node(*tree, offset, "main");
    const auto key = semantic::symbol_at_cursor_with_source(*tree, offset, pkg, text);
    if (key && key->kind == semantic::SymKind::Pack && *key->name == whole->text) token = std::move(whole);
  }
  return PrepareRenameAnswer{token->text, token->start, token->end};
}

RenameOutcome plan_rename(const RenameContext& context, std::size_t offset, std::string_view new_name) {
  return Planner(context, std::min(offset, context.document.text.size())).run(new_name);
}

} // namespace vandrel::ide::rename
