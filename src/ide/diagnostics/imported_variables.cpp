#include "ide/diagnostics/imported_variables.hpp"

#include "ide/diagnostics/node_index.hpp"

#include "base/file_read.hpp"
#include "base/text.hpp"
#include "ide/diagnostics/walker.hpp"
#include "parser/syntax/node.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vandrel::ide::diagnostics {

namespace {

bool imported_variables_pragma(std::string_view m) {
  return m.empty() || std::islower(static_cast<unsigned char>(m[0])) || std::isdigit(static_cast<unsigned char>(m[0]));
}

} // namespace

bool text_holds_variable(std::string_view text, std::string_view word) {
  std::size_t pos = 0;
  while ((pos = text.find(word, pos)) != std::string_view::npos) {
    const std::size_t end = pos + word.size();
    if (end >= text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) return true;
    pos = end;
  }
  return false;
}

namespace {

bool word_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The words of an import list's text, sigils and `qw` left off.
std::vector<std::string> list_words(std::string_view text) {
  std::vector<std::string> out;
  base::for_each_word(text, word_byte, [&](std::string_view w, std::size_t start) {
    const std::size_t j = start + w.size();
    const bool after_qw = w == "qw" && j < text.size() && !word_byte(text[j]) && text[j] != ' ';
    if (!after_qw && !std::isdigit(static_cast<unsigned char>(w.front()))) out.emplace_back(w);
  });
  return out;
}

// `text` with `qw` lists and quoted strings blanked, for a look at what is
// left of an assignment: an interpolating string keeps its sigils.
std::string without_literals(std::string_view text) {
  std::string out(text);
  std::size_t i = 0;
  while (i < out.size()) {
    const char c = out[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = out.find(c, i + 1);
      const std::size_t stop = end == std::string::npos ? out.size() : end + 1;
      for (std::size_t k = i; k < stop; ++k)
        if (c == '\'' || (out[k] != '$' && out[k] != '@')) out[k] = ' ';
      i = stop;
      continue;
    }
    if (c == 'q' && i + 2 < out.size() && out[i + 1] == 'w' && (i == 0 || !word_byte(out[i - 1])) &&
        !word_byte(out[i + 2])) {
      std::size_t open = i + 2;
      while (open < out.size() && std::isspace(static_cast<unsigned char>(out[open]))) ++open;
      if (open >= out.size()) break;
      const char o = out[open];
      const char close = o == '(' ? ')' : o == '[' ? ']' : o == '{' ? '}' : o == '<' ? '>' : o;
      const std::size_t end = out.find(close, open + 1);
      const std::size_t stop = end == std::string::npos ? out.size() : end + 1;
      for (std::size_t k = i; k < stop; ++k) out[k] = ' ';
      i = stop;
      continue;
    }
    ++i;
  }
  return out;
}

// The right-hand side of an export list assignment holds nothing but
// literal words: no variable, no call, no `map`.
bool literal_list(std::string_view rhs) {
  const std::string plain = without_literals(rhs);
  std::size_t i = 0;
  std::size_t depth = 0;
  while (i < plain.size()) {
    const char c = plain[i];
    if (c == '$' || c == '@' || c == '%' || c == '&') return false;
    // A `}` never opened here closes the block around the statement.
    if (c == '{') ++depth;
    if (c == '}' && depth-- == 0) return true;
    if (!word_byte(c)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < plain.size() && word_byte(plain[j])) ++j;
    const std::string_view w = std::string_view(plain).substr(i, j - i);
    std::size_t k = j;
    while (k < plain.size() && std::isspace(static_cast<unsigned char>(plain[k]))) ++k;
    // A hash key before `=>` is a word; any other bareword is a call.
    if (!(k + 1 < plain.size() && plain[k] == '=' && plain[k + 1] == '>') && w != "our") return false;
    i = j;
  }
  return true;
}

} // namespace

bool exports_written_out(std::string_view text) {
  // The code part only: POD examples and data say nothing.
  for (const std::string_view end : {std::string_view("\n__END__"), std::string_view("\n__DATA__")})
    if (const std::size_t at = text.find(end); at != std::string_view::npos) text = text.substr(0, at);
  for (std::size_t at = text.find("sub import"); at != std::string_view::npos; at = text.find("sub import", at + 1))
    if (at + 10 >= text.size() || !word_byte(text[at + 10])) return false;
  if (text.find("*import") != std::string_view::npos) return false;
  static constexpr std::string_view kLists[] = {"@EXPORT", "%EXPORT_TAGS", "$EXPORT_TAGS", "@{$EXPORT_TAGS"};
  for (const std::string_view list : kLists) {
    for (std::size_t at = text.find(list); at != std::string_view::npos; at = text.find(list, at + 1)) {
      std::size_t before = at;
      while (before > 0 && (std::isspace(static_cast<unsigned char>(text[before - 1])) || text[before - 1] == '('))
        --before;
      const std::string_view head = text.substr(0, before);
      for (const std::string_view grow : {std::string_view("push"), std::string_view("unshift"), std::string_view("splice")})
        if (head.ends_with(grow)) return false;
      std::size_t after = at + list.size();
      while (after < text.size() && word_byte(text[after])) ++after;
      if (after < text.size() && (text[after] == '{' || text[after] == '}')) {
        // `$EXPORT_TAGS{all}` or `@{$EXPORT_TAGS{all}}`: past the key.
        const std::size_t close = text.find('}', after + (text[after] == '{' ? 1 : 0));
        if (close == std::string_view::npos) continue;
        after = close + 1;
        if (after < text.size() && text[after] == '}') ++after;
      }
      while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
      if (after >= text.size() || text[after] != '=') continue;
      if (after + 1 < text.size() && (text[after + 1] == '=' || text[after + 1] == '~' || text[after + 1] == '>'))
        continue;
      const std::size_t end = text.find(';', after);
      if (!literal_list(text.substr(after + 1, end == std::string_view::npos ? std::string_view::npos : end - after - 1)))
        return false;
    }
  }
  return true;
}

ImportedVariables::ImportedVariables(const parser::Node& root, ModuleFileLookup module_file,
                                     std::optional<std::string> own_file)
    : module_file_(std::move(module_file)), own_file_(std::move(own_file)) {
  walk_node(root, [this](const parser::Node& node) { read_node(node); });
}

ImportedVariables::ImportedVariables(const NodeIndex& nodes, ModuleFileLookup module_file,
                                     std::optional<std::string> own_file)
    : module_file_(std::move(module_file)), own_file_(std::move(own_file)) {
  nodes.for_each<parser::kinds::Package, parser::kinds::Use>([this](const parser::Node& node) { read_node(node); });
}

void ImportedVariables::read_node(const parser::Node& node) {
  if (const auto* package = node.kind.get_if<parser::kinds::Package>()) {
    if (!package->name.empty() && std::find(packages_.begin(), packages_.end(), package->name) == packages_.end())
      packages_.push_back(package->name);
    return;
  }
  const auto* use = node.kind.get_if<parser::kinds::Use>();
  if (!use || use->module.empty()) return;
  // `use vars` declares from its statement on: a sub compiled before it
  // cannot name its variables under strict.
  std::string& args = use->module == "vars" ? vars_args_.emplace_back(node.location.start, std::string()).second
                                            : use_args_;
  for (const auto& a : use->args) {
    args += a;
    args += ' ';
  }
  if (imported_variables_pragma(use->module) && use->module != "vars") return;
  // `use vars map {@$_} values %vars`: a list computed at compile time
  // may declare any name.
  if (use->module == "vars" && std::any_of(use->args.begin(), use->args.end(), [](const std::string& a) {
        return !a.empty() && (a[0] == '@' || a[0] == '%' ||
                              std::all_of(a.begin(), a.end(), [](char c) { return word_byte(c); }));
      })) {
    any_import_ = true;
    return;
  }
  // Its words are all it declares, from where it stands (no module's
  // exports behind them).
  if (use->module == "vars") return;
  // An export tag or a negation may pull in anything the module or the
  // modules it re-exports from offer; only a plain `use M;` is checked
  // against the module's text.
  const bool tags = std::any_of(use->args.begin(), use->args.end(), [](const std::string& a) {
    return a.find(':') != std::string::npos || a.find('!') != std::string::npos || a.find('-') != std::string::npos;
  });
  if (tags) any_import_ = true;
  if (use->args.empty()) {
    default_importers_.push_back(use->module);
    return;
  }
  ListImport list{use->module, {}, tags};
  for (const auto& a : use->args)
    for (auto& w : list_words(a)) list.words.push_back(std::move(w));
  list_imports_.push_back(std::move(list));
}

bool ImportedVariables::may_import(std::string_view name, std::size_t offset) {
  if (any_import_ || text_holds_variable(use_args_, name)) return true;
  for (const auto& [at, args] : vars_args_)
    if (at < offset && text_holds_variable(args, name)) return true;
  // `use Net::LDAP::ASN qw(LDAPRequest)` gives `$LDAPRequest` through the
  // module's own `import`: a word of the list may come back as a variable
  // unless the module's text shows it exports no such thing.
  const std::string_view bare = name.size() > 1 ? name.substr(1) : name;
  for (const auto& list : list_imports_) {
    if (std::find(list.words.begin(), list.words.end(), bare) == list.words.end()) continue;
    const ModuleText& m = module_text(list.module);
    if (!m.text || !m.written_out) return true;
  }
  for (const auto& module : default_importers_)
    if (module_may_export(module, name)) return true;
  return package_module_declares(name);
}

// `use vars` in Image/ExifTool.pm declares `$evalWarning` for every file
// compiled in package Image::ExifTool after it, Image/ExifTool/Writer.pl
// among them. Only a readable module file other than the document counts.
bool ImportedVariables::package_module_declares(std::string_view variable) {
  if (!module_file_ || !own_file_) return false;
  for (const auto& package : packages_) {
    const ModuleText& m = module_text(package);
    // A search that gave up proves nothing: the package's module may be
    // where perl finds it, declaring anything.
    if (m.unknown) return true;
    if (!m.text || m.text->find("use vars") == std::string::npos || !text_holds_variable(*m.text, variable)) continue;
    std::error_code ec;
    const auto path = module_file_(package);
    if (path && !path->empty() && std::filesystem::equivalent(*path, *own_file_, ec)) continue;
    return true;
  }
  return false;
}

bool ImportedVariables::may_import_bareword(std::string_view word) {
  for (const auto& list : list_imports_) {
    if (std::find(list.words.begin(), list.words.end(), word) != list.words.end()) return true;
    if (!list.tags) continue;
    // A tag expands to what the module says; one whose lists are built at
    // run time (a `BEGIN` filling @FIELDS, `push @EXPORT_OK`) may hold any
    // name.
    const ModuleText& m = module_text(list.module);
    if (!m.text || !m.written_out || text_holds_variable(*m.text, word)) return true;
  }
  return false;
}

const ImportedVariables::ModuleText& ImportedVariables::module_text(const std::string& module) {
  auto it = module_texts_.find(module);
  if (it != module_texts_.end()) return it->second;
  ModuleText m;
  if (module_file_) {
    const auto path = module_file_(module);
    m.unknown = path && path->empty();
    if (path && !m.unknown) {
      // Regular files only, bounded: a module may be a FIFO or a device.
      if (auto read = base::read_regular_file(*path)) {
        m.text = std::move(*read);
        m.written_out = exports_written_out(*m.text);
      }
    }
  }
  return module_texts_.emplace(module, std::move(m)).first->second;
}

bool ImportedVariables::module_may_export(const std::string& module, std::string_view variable) {
  if (!module_file_) return true;
  const ModuleText& m = module_text(module);
  // A module that cannot be read may export anything.
  return !m.text || text_holds_variable(*m.text, variable);
}

} // namespace vandrel::ide::diagnostics
