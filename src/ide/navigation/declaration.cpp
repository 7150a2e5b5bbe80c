// Declaration, type definition and implementation; see declaration.hpp.
#include "ide/navigation/declaration.hpp"

#include "ide/receivers/method_call.hpp"

#include "base/line_index.hpp"
#include "base/uri_key.hpp"
#include "ide/navigation/index_text.hpp"
#include "ide/navigation/text_window.hpp"
#include "parser/parse.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/declaration/declaration_provider.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "workspace/index/lsp_records.hpp"
#include "workspace/index/workspace_index.hpp"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace vandrel::ide::navigation {

namespace {

// Both offsets must be byte offsets into the text that `lines` was built from, since the positions
// come from that index's line table. Each caller therefore builds one index per document and never
// shares it between texts.
base::WireRange decl_range(const base::LineIndex& lines, std::size_t start, std::size_t end) {
  const auto s = lines.offset_to_position(start);
  const auto e = lines.offset_to_position(end);
  return base::WireRange{{s.line, s.column}, {e.line, e.column}};
}

// ASCII only: a byte of a multi-byte UTF-8 character is no word byte, so it ends a name in the
// scans below.
bool decl_is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool decl_is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// `Foo::bar` has its last separator at 3, so the part starts at 5 and is `bar`. A name without
// `::` comes back whole, and one ending in `::` gives an empty view, which callers test before
// reading its first character.
std::string_view decl_last_part(std::string_view name) {
  const std::size_t sep = name.rfind("::");
  return sep == std::string_view::npos ? name : name.substr(sep + 2);
}

// The line of `text` that holds `offset`: [start, end) without its break.
std::pair<std::size_t, std::size_t> decl_line_around(std::string_view text, std::size_t offset) {
  // The search for the previous break starts at `offset - 1`, so an offset that sits on a newline
  // belongs to the line which that newline ends. Offset 0 is handled apart because the subtraction
  // would wrap.
  const std::size_t start = offset == 0 ? 0 : (text.rfind('\n', offset - 1) == std::string_view::npos ? 0 : text.rfind('\n', offset - 1) + 1);
  std::size_t end = text.find('\n', offset);
  if (end == std::string_view::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return {start, end};
}

// Dropping blanks lets the caller test one spelling: `isa => $t` and `isa=>$t` both become
// `isa=>$t`. Offsets into the result no longer match the source, so it serves for prefix and
// suffix tests only.
std::string decl_squeeze(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

// `package NAME` statements of a text: the statement's span (to its `;` or
// `{`, else the line end).
std::vector<std::pair<std::size_t, std::size_t>> decl_package_statements(std::string_view text, std::string_view name) {
  // Reads the text line by line without a parse, so a statement counts only when it is the first
  // thing on its line after blanks. A text that holds none gives an empty list.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t line = 0;
  while (line < text.size()) {
    std::size_t next = text.find('\n', line);
    if (next == std::string_view::npos) next = text.size();
    std::size_t p = line;
    while (p < next && (text[p] == ' ' || text[p] == '\t')) ++p;
    // The blank after the keyword keeps a longer word such as `packages` out, and `p + 7 < next`
    // keeps the read of that blank inside the line.
    if (text.substr(p, next - p).starts_with("package") && p + 7 < next && (text[p + 7] == ' ' || text[p + 7] == '\t')) {
      std::size_t q = p + 7;
      while (q < next && (text[q] == ' ' || text[q] == '\t')) ++q;
      std::size_t e = q;
      while (e < next && (decl_is_word(text[e]) || text[e] == ':')) ++e;
      // The whole scanned name is compared, so a search for `Foo` does not take `package
      // Foo::Bar`.
      if (text.substr(q, e - q) == name) {
        std::size_t stop = e;
        while (stop < next && text[stop] != ';' && text[stop] != '{') ++stop;
        // The `;` is part of the span and the `{` is not: `package Foo;` and `package Foo {` both
        // give [0, 12), the first ending after its `;` at 11, the second before its brace at 12.
        out.emplace_back(p, stop < next && text[stop] == ';' ? stop + 1 : stop);
      }
    }
    // On a last line without a break `next` is the text's size, so this steps past the end and
    // stops the loop.
    line = next + 1;
  }
  return out;
}

} // namespace

// The provider proposes links from the tree, and each is kept only if the name it declares is the
// word under the cursor. A null tree, no proposal or no word at the cursor gives an empty list.
std::vector<NavigationLink> find_declaration_links(const NavigationDocument& document, std::size_t offset) {
  std::vector<NavigationLink> out;
  if (!document.tree) return out;
  // Built from an empty owner, this pointer shares no ownership and deletes nothing. The caller's
  // tree must outlive the provider that holds it.
  const std::shared_ptr<const parser::Node> tree(std::shared_ptr<const parser::Node>(), document.tree);
  const semantic::DeclarationProvider provider(tree, std::string(document.text), document.uri, 0);
  const auto links = provider.find_declaration(offset, 0);
  if (!links) return out;
  const base::LineIndex lines{std::string(document.text)};
  // Only a cursor on the declared name answers; inside a body it does not.
  std::size_t at = std::min(offset, document.text.size());
  // With the cursor on the `$` of `$count`, the identifier starts one byte later, so the lookup
  // moves past the sigil first.
  if (at < document.text.size() && std::string_view("$@%&*").find(document.text[at]) != std::string_view::npos) ++at;
  const auto word = identifier_at(document.text, at);
  for (const auto& link : *links) {
    const auto& sel = link.target_selection_range;
    // This check comes before the `substr` and the position lookups, so a range that is reversed
    // or runs past the text is skipped rather than cut.
    if (sel.start > sel.end || sel.end > document.text.size()) continue;
    std::string_view declared = document.text.substr(sel.start, sel.end - sel.start);
    while (!declared.empty() && std::string_view("$@%&*{").find(declared.front()) != std::string_view::npos)
      declared.remove_prefix(1);
    // Only the last parts are compared, so a cursor on `Foo::run` accepts a declaration written as
    // plain `run`. Sigils and an opening brace were stripped from the declared name just above, as
    // the cursor's word carries none.
    if (!word || decl_last_part(word->in(document.text)) != decl_last_part(declared)) continue;
    out.push_back(NavigationLink{decl_range(lines, link.origin_selection_range.start, link.origin_selection_range.end),
                                 link.target_uri, decl_range(lines, link.target_range.start, link.target_range.end),
                                 decl_range(lines, sel.start, sel.end)});
  }
  return out;
}

// Works in two stages on text alone, without the document's tree: the characters around the cursor
// yield a type name, then the open documents are scanned for its declaration. An early return
// leaves the default `MissingFact` outcome unless another was set.
TypeDefinitionAnswer find_type_definition(const NavigationDocument& document, std::size_t offset,
                                          const std::vector<OpenDocumentText>& all_documents,
                                          std::size_t max_document_bytes) {
  TypeDefinitionAnswer answer;
  // Too large or binary-looking documents are not searched.
  const auto scannable = [&](const std::string& t) {
    // A search that finds no NUL returns `npos`, which passes the comparison. A first NUL at index
    // 4095 rejects the document, while one at 4096 does not.
    return t.size() <= max_document_bytes && t.find('\0') >= std::min<std::size_t>(t.size(), 4096);
  };
  // Both lists refer to the caller's documents instead of copying their texts, so `all_documents`
  // must stay unchanged until the search ends.
  std::vector<std::reference_wrapper<const OpenDocumentText>> open_documents;
  std::vector<const OpenDocumentText*> unscannable;
  for (const auto& doc : all_documents) {
    if (scannable(doc.text)) open_documents.push_back(doc);
    else unscannable.push_back(&doc);
  }
  // Nothing found: a qualified class declared only where the search cannot
  // look is reported as such.
  const auto unscannable_source = [&](std::string_view word) {
    if (word.find("::") == std::string_view::npos || word.empty() || word.front() < 'A' || word.front() > 'Z') return;
    const std::string needle = "package " + std::string(word);
    for (const auto* doc : unscannable)
      if (doc->text.find(needle) != std::string::npos) {
        answer.outcome = TypeDefinitionOutcome::UnscannableSource;
        return;
      }
  };
  const std::string_view text = document.text;
  offset = std::min(offset, text.size());
  const auto [line_start, line_end] = decl_line_around(text, offset);
  // With the cursor on the `$` of `isa => $type`, the prefix ends in `isa=>` and the suffix starts
  // with `$`, which is the pair the run-time test below looks for.
  const std::string prefix = decl_squeeze(text.substr(line_start, offset - line_start));
  const std::string suffix = decl_squeeze(text.substr(offset, std::min<std::size_t>(64, line_end - offset)));
  // Names computed at run time are no type anyone can point at.
  if (suffix.starts_with("->$") || (prefix.ends_with("->") && suffix.starts_with("$")) ||
      (prefix.ends_with("isa=>") && suffix.starts_with("$")) || (prefix.ends_with("bless{},") && suffix.starts_with("$"))) {
    answer.outcome = TypeDefinitionOutcome::DynamicBoundary;
    return answer;
  }
  const auto word = identifier_at(text, offset);
  if (!word) return answer;
  std::string_view name = word->in(text);
  // A word behind a sigil is a variable's name, even when it starts with a capital, so `$Config`
  // must not be looked up as a class.
  if (word->start > 0 && std::string_view("$@%").find(text[word->start - 1]) != std::string_view::npos) return answer;
  std::string type;
  // A quote just before the word lets a lowercase type name through, as in `isa =>
  // 'positive_int'`; unquoted, such a word would look like a function call.
  const bool quoted = word->start > 0 && (text[word->start - 1] == '\'' || text[word->start - 1] == '"');
  if (name.find("::") != std::string_view::npos) {
    // A capital in the last part marks the whole name as a class, so `Foo::Bar` stays as it is.
    // Otherwise the last part is taken for a sub and cut off: `Foo::Bar::new` has 13 characters,
    // less 3 and the 2 colons leaves 8, `Foo::Bar`.
    const std::string_view last = decl_last_part(name);
    type = !last.empty() && decl_is_upper(last.front()) ? std::string(name)
                                                        : std::string(name.substr(0, name.size() - last.size() - 2));
  } else if (decl_is_upper(name.front()) || quoted) {
    type = std::string(name);
  }
  if (type.empty()) {
    unscannable_source(name);
    return answer;
  }
  answer.type_name = type;

  static constexpr std::string_view kDeclarators[] = {"type", "subtype", "class_type", "role_type", "enum", "declare"};
  std::vector<NavigationLink> found;
  for (const OpenDocumentText& doc : open_documents) {
    const std::string_view t = doc.text;
    // Filled on the first match only, so documents that declare nothing of this name cost no line
    // table.
    std::optional<base::LineIndex> lines;
    std::size_t line = 0;
    while (line < t.size()) {
      std::size_t next = t.find('\n', line);
      const std::size_t stop = next == std::string_view::npos ? t.size() : next;
      std::size_t p = line;
      while (p < stop && (t[p] == ' ' || t[p] == '\t')) ++p;
      const std::string_view body = t.substr(p, stop - p);
      bool matched = false;
      // One line is tried against each declarator in turn. A failed try moves on to the next word,
      // and only an exact match with `type` ends the loop early.
      for (const std::string_view d : kDeclarators) {
        if (!body.starts_with(d)) continue;
        std::string_view rest = body.substr(d.size());
        std::size_t k = 0;
        while (k < rest.size() && std::string_view(" \t(),").find(rest[k]) != std::string_view::npos) ++k;
        if (k == 0 && !rest.empty() && decl_is_word(rest.front())) continue; // `types`, `declared`
        rest.remove_prefix(k);
        std::string_view declared;
        if (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) {
          // The closing quote must be the same character as the opening one and stand on the same
          // line. For `'Foo'` it is found at 4, so the name is the 3 characters from 1.
          const std::size_t close = rest.find(rest.front(), 1);
          if (close == std::string_view::npos) continue;
          declared = rest.substr(1, close - 1);
        } else {
          std::size_t e = 0;
          while (e < rest.size() && (decl_is_word(rest[e]) || rest[e] == ':' || rest[e] == '-')) ++e;
          declared = rest.substr(0, e);
        }
        if (declared != type) continue;
        if (!lines) lines.emplace(std::string(t));
        // The range takes in the line's break, so it ends at the start of the next line, or at the
        // end of the text on a last line without one.
        const std::size_t end = next == std::string_view::npos ? t.size() : next + 1;
        const auto range = decl_range(*lines, p, end);
        found.push_back(NavigationLink{std::nullopt, doc.uri, range, range});
        matched = true;
        break;
      }
      // The first match ends the scan of this document, so one document adds at most one
      // declarator candidate, and ambiguity at this stage needs two documents.
      if (matched || next == std::string_view::npos) break;
      line = next + 1;
    }
  }
  // Package statements count only when no open document has a declarator for the type. Here every
  // statement is a candidate, so a package opened twice is ambiguous even within one file.
  if (found.empty()) {
    for (const OpenDocumentText& doc : open_documents) {
      const auto statements = decl_package_statements(doc.text, type);
      if (statements.empty()) continue;
      const base::LineIndex lines{doc.text};
      for (const auto& [s, e] : statements) {
        const auto range = decl_range(lines, s, e);
        found.push_back(NavigationLink{std::nullopt, doc.uri, range, range});
      }
    }
  }
  // Taken before `found` is moved into the answer, and set for ambiguous results too, which report
  // how many candidates there were while returning no link.
  answer.candidate_count = found.size();
  if (found.size() == 1) {
    answer.links = std::move(found);
    answer.outcome = TypeDefinitionOutcome::Acted;
  } else if (found.size() > 1) {
    answer.outcome = TypeDefinitionOutcome::AmbiguousIdentity;
  } else {
    unscannable_source(name);
  }
  return answer;
}

// Runs in three steps: work out the target package and perhaps a method, gather the packages that
// have it as a parent, then turn each into links. An empty `method` is the signal that the
// packages themselves are wanted.
std::vector<NavigationLink> find_implementations(const NavigationDocument& document, std::size_t offset,
                                                 const std::vector<OpenDocumentText>& open_documents,
                                                 const NavigationServices& services) {
  std::vector<NavigationLink> out;
  if (!document.tree) return out;
  const std::string_view text = document.text;
  offset = std::min(offset, text.size());
  // The target: a `sub NAME` line (a method of the package in effect), a
  // `package NAME` line, or a qualified name (two parts: a method).
  std::string package;
  std::string method;
  const auto [ls, le] = decl_line_around(text, offset);
  std::string_view line = text.substr(ls, le - ls);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // Reads the name that follows `keyword` at the start of the cursor's line. The blank it requires
  // keeps `subtype` from matching `sub`, and an anonymous `sub {` has no name and gives none, so
  // the later branches get their turn.
  const auto declared_after = [&](std::string_view keyword) -> std::optional<std::string> {
    if (!line.starts_with(keyword) || line.size() <= keyword.size() ||
        (line[keyword.size()] != ' ' && line[keyword.size()] != '\t'))
      return std::nullopt;
    std::string_view rest = line.substr(keyword.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    std::size_t e = 0;
    while (e < rest.size() && (decl_is_word(rest[e]) || rest[e] == ':')) ++e;
    if (e == 0) return std::nullopt;
    return std::string(rest.substr(0, e));
  };
  // The order of these branches matters: a declaration at the start of the line wins over a call
  // or a qualified name under the cursor.
  if (auto name = declared_after("sub")) {
    package = semantic::package_in_node(*document.tree, offset, "main");
    method = *name;
  } else if (auto pkg = declared_after("package")) {
    package = *pkg;
  } else if (const auto call = receivers::method_call_at(text, offset); call && !call->is_super()) {
    // `$obj->m`: the subclasses' overrides of m for the receiver's class.
    const std::string current = semantic::package_in_node(*document.tree, offset, "main");
    const auto receiver = receivers::resolve_call_receiver(*call, text, current, services.types_of_receivers());
    // A receiver whose class is not resolved ends the request with no answer, since a method name
    // alone would match overrides in unrelated classes.
    if (receiver.outcome != receivers::ReceiverResolution::Outcome::Resolved) return out;
    package = receiver.package;
    method = std::string(call->bare_method());
  } else if (const auto word = identifier_at(text, offset)) {
    const std::string_view name = word->in(text);
    if (name.find("::") == std::string_view::npos) return out;
    const std::string_view last = decl_last_part(name);
    package = std::string(name.substr(0, name.size() - last.size() - 2));
    // `Animal::speak` leaves `Animal` as the package, with no `::` in it, so `speak` becomes the
    // method.
    if (package.find("::") == std::string::npos) method = std::string(last);
  }
  if (package.empty()) return out;

  // Subclasses: packages whose parents name `package` exactly.
  struct Subclass {
    std::string name;
    std::string uri;
    std::string text;
  };
  // Direct children only: the packages gathered here are not searched for children of their own.
  // Each entry keeps a copy of its file's text, which the last loop needs for positions and spans.
  std::vector<Subclass> subclasses;
  std::unordered_set<std::string> open_uris;
  const auto collect = [&](const std::string& uri, const std::string& doc_text) {
    const auto parsed = parser::parse(doc_text);
    // A package can yield more than one class model in a text; this set adds it once per file. The
    // same package in two files still gives two entries.
    std::unordered_set<std::string> seen;
    for (const auto& model : semantic::classes::ClassModelBuilder().build(parsed.tree))
      if (std::find(model.parents.begin(), model.parents.end(), package) != model.parents.end() &&
          seen.insert(model.name).second)
        subclasses.push_back(Subclass{model.name, uri, doc_text});
  };
  for (const auto& doc : open_documents) {
    if (services.is_cancelled()) return {};
    // Open documents are recorded by key so that the index pass skips them: their editor text
    // takes precedence over what the index holds for the same file.
    open_uris.insert(base::uri_key(doc.uri));
    collect(doc.uri, doc.text);
  }
  if (services.index) {
    // Indexed packages that mention the name; each file read once, and only
    // kept where its own parents name the class (`AnimalFarm::X` is no
    // subclass of `Animal`).
    std::unordered_set<std::string> files;
    const auto consider = [&](const std::string& uri) {
      // The insert does the duplicate test and also marks the file as seen before its parents are
      // checked, so a file turned down once is not looked at again.
      if (open_uris.contains(base::uri_key(uri)) || !files.insert(base::uri_key(uri)).second) return;
      // Parsed only when the parents the index recorded for it name the class.
      const auto relations = services.index->file_package_relations(uri);
      if (std::none_of(relations.begin(), relations.end(), [&](const auto& r) {
            return std::find(r.second.parents.begin(), r.second.parents.end(), package) != r.second.parents.end();
          }))
        return;
      // A file whose lines the index helper cannot supply is left out without an error.
      if (const auto lines = indexed_lines(services.index, uri)) collect(uri, lines->text());
    };
    // Files that load the class (`use parent`, `use base` record it): the
    // index's per-module list, never a search of every symbol.
    for (const auto& key : services.index->find_dependents(package)) {
      // Cancelling drops what was gathered so far; the caller gets an empty list, not a partial
      // one.
      if (services.is_cancelled()) return {};
      consider(key);
    }
  }

  for (const auto& sub : subclasses) {
    const base::LineIndex lines{sub.text};
    if (method.empty()) {
      const auto statements = decl_package_statements(sub.text, sub.name);
      // The statement scan can miss a package the parser found, for example one that does not
      // start its line. The link then keeps the file with a default range instead of being
      // dropped. Of several statements, the first is used.
      const auto range = statements.empty() ? base::WireRange{} : decl_range(lines, statements.front().first, statements.front().second);
      out.push_back(NavigationLink{std::nullopt, sub.uri, range, range});
      continue;
    }
    const auto parsed = parser::parse(sub.text);
    for (const auto& model : semantic::classes::ClassModelBuilder().build(parsed.tree)) {
      // The file may hold other packages with a method of the same name, so only the models of
      // this subclass are read.
      if (model.name != sub.name) continue;
      // A subclass that merely inherits the method adds no link, and generated methods are passed
      // over. The range covers the method's whole span, not just its name.
      for (const auto& m : model.methods)
        if (m.name == method && !m.generated) {
          const auto range = decl_range(lines, m.span.start, m.span.end);
          out.push_back(NavigationLink{std::nullopt, sub.uri, range, range});
        }
    }
  }
  return out;
}

} // namespace vandrel::ide::navigation
