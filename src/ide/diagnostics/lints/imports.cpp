// Imports: modules loaded and never named again (hints), and modules the
// resolver cannot find (warnings). A module that cannot be found is
// reported once, as missing: the provider drops its unused-import record.
#include "base/file_read.hpp"
#include "base/text.hpp"
#include "ide/diagnostics/imported_variables.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/node_index.hpp"
#include "ide/diagnostics/walker.hpp"
#include "parser/support/diagnostic_code.hpp"

#include "base/white_space.hpp"

#include <algorithm>
#include <unordered_set>

namespace vandrel::ide::diagnostics {

namespace {

namespace k = parser::kinds;

constexpr std::string_view kUnusedImportSkip[] = {
    "strict", "warnings", "utf8", "feature", "constant", "lib", "parent", "base", "Exporter", "vars", "subs",
    "overload", "overloading", "integer", "bigint", "bignum", "bigrat", "bytes", "charnames", "encoding", "locale",
    "mro", "open", "ops", "re", "sigtrap", "sort", "threads", "threads::shared", "autodie", "autouse", "diagnostics",
    "English", "experimental", "fields", "filetest", "if", "less", "POSIX", "namespace::autoclean",
    "namespace::clean", "MRO::Compat", "indirect", "multidimensional", "bareword::filehandles", "builtin",
    "Moose", "Moose::Role", "Moose::Util::TypeConstraints", "MooseX::StrictConstructor", "MooseX::Types",
    "MooseX::ClassAttribute", "MooseX::Singleton", "MooseX::NonMoose", "Moo", "Moo::Role", "Mouse", "Mouse::Role",
    "Object::Pad", "Role::Tiny", "Role::Tiny::With", "Class::Method::Modifiers", "Syntax::Keyword::Try",
    "Feature::Compat::Try", "Modern::Perl", "Dancer", "Dancer2", "Catalyst", "Mojolicious", "Mojolicious::Lite",
    "Mojo::Base", "Test::More", "Test::Most", "Test::Simple", "Test::Exception", "Test::Fatal", "Test::Warnings",
    "Test::Deep", "Test::Differences", "Test::Class", "Test::MockModule", "Test::MockObject", "Test::Spec",
    "Test::Builder", "Test2::V0", "Test2::Bundle::More", "Carp", "Carp::Always", "Scalar::Util", "List::Util",
    "List::MoreUtils", "Data::Dumper", "Try::Tiny", "Getopt::Long", "File::Basename", "FindBin", "Fcntl",
    "UNIVERSAL", "DBIx::Class", "DBIx::Class::Core", "DBIx::Class::Schema"};

constexpr std::string_view kMissingModuleSkip[] = {
    "strict", "warnings", "utf8", "feature", "constant", "lib", "base", "parent", "Exporter", "vars", "subs",
    "overload", "overloading", "integer", "bigint", "bignum", "bigrat", "bytes", "charnames", "encoding", "locale",
    "mro", "open", "ops", "re", "sigtrap", "sort", "threads", "threads::shared", "autodie", "autouse", "diagnostics",
    "English", "experimental", "fields", "filetest", "if", "less", "POSIX", "Carp", "Scalar::Util", "List::Util",
    "File::Basename", "File::Path", "File::Spec", "File::Spec::Functions", "File::Temp", "File::Copy", "File::Find",
    "Cwd", "Data::Dumper", "Storable", "Encode", "IO::File", "IO::Handle", "IO::Dir", "IO::Pipe", "IO::Select",
    "IO::Socket", "IO::Socket::INET", "Fcntl", "UNIVERSAL", "FindBin", "Getopt::Long", "Getopt::Std", "Time::HiRes",
    "Time::Local", "MIME::Base64", "Digest::MD5", "Digest::SHA", "Socket", "Sys::Hostname", "NEXT", "Tie::Handle",
    "Tie::Hash", "Tie::Scalar", "Tie::Array",
    "Attribute::Handlers", "AutoLoader", "B", "CPAN", "Config", "DB", "Devel::Peek", "DynaLoader", "Errno",
    "ExtUtils::MakeMaker", "Fatal", "Hash::Util", "I18N::LangTags", "MIME::QuotedPrint", "Math::BigFloat",
    "Math::BigInt", "Math::Complex", "Math::Trig", "Module::CoreList", "Module::Load", "Net::Ping", "PerlIO", "Safe",
    "Term::ANSIColor", "Term::Cap", "Term::ReadLine", "Test", "Test::Builder", "Test::Harness", "Test::More",
    "Test::Simple", "Text::Abbrev", "Text::Balanced", "Text::ParseWords", "Text::Tabs", "Text::Wrap", "Thread",
    "Tie::File", "Tie::Memoize", "Tie::RefHash", "Unicode::Collate", "Unicode::Normalize", "Unicode::UCD", "XSLoader",
    "attributes", "deprecate", "version"};

template <std::size_t N>
bool in_table(const std::string_view (&table)[N], std::string_view name) {
  return std::find(std::begin(table), std::end(table), name) != std::end(table);
}

bool is_version_text(std::string_view m) {
  if (m.empty()) return false;
  if (std::isdigit(static_cast<unsigned char>(m[0]))) return true;
  return m.size() > 1 && m[0] == 'v' && std::isdigit(static_cast<unsigned char>(m[1]));
}

bool import_word_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool named_elsewhere(std::string_view text, std::string_view module, base::ByteSpan statement) {
  if (module.empty()) return true;
  std::size_t pos = 0;
  while ((pos = text.find(module, pos)) != std::string_view::npos) {
    const std::size_t end = pos + module.size();
    const bool inside = pos >= statement.start && pos < statement.end;
    const bool before_ok = pos == 0 || !import_word_byte(text[pos - 1]);
    const bool after_ok = end >= text.size() || !import_word_byte(text[end]);
    if (!inside && before_ok && after_ok) return true;
    ++pos;
  }
  return false;
}

bool only_version_chars(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '_'; });
}

// Whether code run at compile time may change where or whether `use` looks
// for a file: it names @INC, an element of it or %INC (`unshift @INC, ...`,
// `$INC{'Foo.pm'} = 1`), or calls `lib->import`. Reads count too: which
// paths such code adds is not followed here.
bool touches_inc(const parser::Node& block) {
  bool found = false;
  walk_node(block, [&found](const parser::Node& node) {
    if (found) return;
    if (const auto* v = node.kind.get_if<k::Variable>())
      found = v->name == "INC" || v->name == "::INC" || v->name == "main::INC";
    else if (const auto* m = node.kind.get_if<k::MethodCall>(); m && m->object && m->method == "import")
      if (const auto* id = m->object->kind.get_if<k::Identifier>()) found = id->name == "lib";
  });
  return found;
}

// Whether a quoted word or `qw` list names an absolute directory.
bool names_absolute_directory(std::string_view a) {
  if (a.starts_with("qw")) {
    a.remove_prefix(2);
    a = base::trim(a);
    if (!a.empty()) a.remove_prefix(1);    // the opening delimiter
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] == '/' && (i == 0 || std::isspace(static_cast<unsigned char>(a[i - 1])))) return true;
    return false;
  }
  if (a.starts_with("qq")) a.remove_prefix(3);
  else if (a.starts_with("q")) a.remove_prefix(2);
  else if (!a.empty()) a.remove_prefix(1);
  return a.starts_with('/');
}

// Whether `use lib` is given directories this server follows: quoted
// relative directories, `qw` lists of them and FindBin's directory joined
// to them. A call or any other variable (`use lib Tk->findINC('demos')`)
// is known to perl alone, and an absolute directory is not searched, as
// nothing in a checkout chooses a directory outside it to read.
bool use_lib_args_are_literal(const std::vector<std::string>& args) {
  return std::all_of(args.begin(), args.end(), [](std::string_view a) {
    if (a.empty() || a == "," || a == "=>" || a == "(" || a == ")" || a == "." || a == ";") return true;
    if (a.front() == '\'' || a.front() == '"' || a.starts_with("qw") || a.starts_with("q(") || a.starts_with("q{") ||
        a.starts_with("qq"))
      return !names_absolute_directory(a);
    return a == "$FindBin::Bin" || a == "$FindBin::RealBin" || a == "$Bin" || a == "$RealBin";
  });
}

// The statements that may change module lookup in ways not followed here,
// in source order: BEGIN blocks that touch @INC or %INC, and `use lib` of
// computed directories.
std::vector<base::ByteSpan> unfollowed_inc_changes(const NodeIndex& nodes) {
  std::vector<base::ByteSpan> out;
  nodes.for_each<k::PhaseBlock, k::Use>([&out](const parser::Node& node) {
    if (const auto* phase = node.kind.get_if<k::PhaseBlock>();
        phase && phase->phase == "BEGIN" && phase->block && touches_inc(*phase->block))
      out.push_back(node.location);
    else if (const auto* use = node.kind.get_if<k::Use>();
             use && use->module == "lib" && !use_lib_args_are_literal(use->args))
      out.push_back(node.location);
  });
  std::sort(out.begin(), out.end(), [](const base::ByteSpan& a, const base::ByteSpan& b) { return a.start < b.start; });
  return out;
}

// What `use Module;` with no list puts into the importing file.
struct DefaultExports {
  // Whether the names are known: false when the module has its own
  // `import`, builds its lists at run time or uses another exporter.
  bool known = true;
  // The names of its `@EXPORT` lists, sigils left off.
  std::vector<std::string> names;
};

DefaultExports default_exports(std::string_view module_text) {
  DefaultExports out;
  std::string_view code = module_text;
  for (const std::string_view end : {std::string_view("\n__END__"), std::string_view("\n__DATA__")})
    if (const std::size_t at = code.find(end); at != std::string_view::npos) code = code.substr(0, at);
  // Exporters that take their lists from a call (`-setup`, `exports =>`)
  // rather than from @EXPORT.
  static constexpr std::string_view kOtherExporters[] = {"Sub::Exporter", "Exporter::Tiny", "Exporter::Easy",
                                                         "Exporter::Lite", "Exporter::Declare", "Exporter::Shiny",
                                                         "Perl6::Export", "Import::Into", "-setup"};
  for (const std::string_view e : kOtherExporters)
    if (code.find(e) != std::string_view::npos) out.known = false;
  if (!out.known || !exports_written_out(code)) return {false, {}};
  for (std::size_t at = code.find("@EXPORT"); at != std::string_view::npos; at = code.find("@EXPORT", at + 1)) {
    std::size_t after = at + 7;
    if (after < code.size() && import_word_byte(code[after])) continue;    // @EXPORT_OK, @EXPORT_FAIL
    while (after < code.size() && std::isspace(static_cast<unsigned char>(code[after]))) ++after;
    if (after >= code.size() || code[after] != '=' || (after + 1 < code.size() && code[after + 1] == '=')) continue;
    const std::size_t end = code.find(';', after);
    const std::string_view rhs = code.substr(after + 1, end == std::string_view::npos ? std::string_view::npos : end - after - 1);
    base::for_each_word(rhs, import_word_byte, [&](std::string_view w, std::size_t) {
      if (w != "qw" && w != "our" && !std::isdigit(static_cast<unsigned char>(w.front()))) out.names.emplace_back(w);
    });
  }
  return out;
}

// Whether `use Module;` may import a name the file uses: the module's
// default exports, read from its file, or unknown ones.
bool default_exports_named(const std::function<std::optional<std::string>(std::string_view)>& module_file,
                           const std::string& module, std::string_view text, base::ByteSpan statement) {
  if (!module_file) return false;
  const auto path = module_file(module);
  // Not found: the missing-module lint speaks for it.
  if (!path) return false;
  // The search gave up before it knew: nothing is concluded.
  if (path->empty()) return true;
  const auto read = base::read_regular_file(*path);
  if (!read) return true;
  const DefaultExports exports = default_exports(*read);
  if (!exports.known) return true;
  return std::any_of(exports.names.begin(), exports.names.end(),
                     [&](const std::string& name) { return named_elsewhere(text, name, statement); });
}

} // namespace

void check_unused_imports(const NodeIndex& nodes, std::string_view text,
                          const std::function<std::optional<std::string>(std::string_view)>& module_file,
                          DiagnosticList& out) {
  // Modules imported with an explicit list anywhere are never reported.
  std::unordered_set<std::string> with_args;
  nodes.for_each<k::Use>([&with_args](const parser::Node& node) {
    if (const auto* use = node.kind.get_if<k::Use>(); use && !use->args.empty())
      with_args.insert(use->module.substr(0, use->module.find(' ')));
  });
  for (const auto& [module_text, span] : collect_use_statements(nodes)) {
    // `use Module VERSION` keeps its version in the module text.
    const std::string module = module_text.substr(0, module_text.find(' '));
    if (in_table(kUnusedImportSkip, module) || is_version_text(module)) continue;
    if (with_args.contains(module)) continue;
    if (named_elsewhere(text, module, span)) continue;
    if (default_exports_named(module_file, module, text, span)) continue;
    Diagnostic d = make_diagnostic(span, DiagnosticSeverity::Hint, "PL700", "Module '" + module + "' appears to be unused",
                                   "Remove 'use " + module + ";' if it is not needed");
    d.related_information.push_back({"If '" + module + "' is imported for side effects, you can ignore this hint", span});
    d.tags.push_back(DiagnosticTag::Unnecessary);
    out.push_back(std::move(d));
  }
}

bool should_skip_module(std::string_view name) {
  if (name.empty()) return true;
  // Not a name perl could load as written (the tree cut it short): unknown.
  if (name.ends_with("::") || name.ends_with("'")) return true;
  if (std::isdigit(static_cast<unsigned char>(name[0])) && only_version_chars(name)) return true;
  if (name.size() > 1 && name[0] == 'v' && std::isdigit(static_cast<unsigned char>(name[1])) &&
      only_version_chars(name.substr(1)))
    return true;
  return in_table(kMissingModuleSkip, name);
}

std::string format_labeled_path_list(const LabelledIncludePaths& paths) {
  std::string out;
  if (paths.size() <= 5) {
    for (const auto& [path, label] : paths) out += "\n  - " + path + " (" + label + ")";
    return out;
  }
  std::string joined;
  for (std::size_t i = 0; i < 5; ++i) {
    if (i) joined += ", ";
    joined += paths[i].first + " (" + paths[i].second + ")";
  }
  return " " + joined + ", ... and " + std::to_string(paths.size() - 5) + " more";
}

std::string with_pl701_setup_guidance(std::string_view text) {
  std::string out;
  // Trailing white space (Unicode's included) goes: trim both ends, keep the
  // leading part as it was.
  const std::string_view trimmed = base::trim(text, base::unicode_white_space);
  const std::size_t lead = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - text.data());
  out = std::string(text.substr(0, lead)) + std::string(trimmed);
  if (trimmed.empty()) out.clear();
  if (out.empty() || (out.back() != '.' && out.back() != '!' && out.back() != '?')) out += '.';
  out += " Run `vandrel --doctor <workspace>` for effective @INC; see ";
  const auto url = parser::DiagnosticCode(parser::DiagnosticCode::PL701).documentation_url();
  out += url ? std::string(*url) : std::string();
  out += '.';
  return out;
}

std::string choose_context_suggestion(std::string_view name, const LabelledIncludePaths& paths) {
  const std::string t1 = "Open a workspace folder or configure `perl.workspace.includePaths`.";
  const std::string t2 = "Enable `perl.workspace.useSystemInc` to consider interpreter startup `@INC`.";
  const std::string t3 = "Increase `perl.workspace.resolutionTimeout` if this is on a slow filesystem.";
  const std::string f1 = "Install with: cpanm " + std::string(name) + " or add to `perl.workspace.includePaths`";
  const std::string f2 =
      "Add the module's directory to `perl.workspace.includePaths` or install the module with: cpanm " + std::string(name);
  const auto has_label = [&](std::string_view label) {
    return std::any_of(paths.begin(), paths.end(), [&](const auto& p) { return p.second == label; });
  };
  const bool many = paths.size() > 7;
  std::string text;
  if (paths.empty()) text = t1;
  else if (has_label("PERL5LIB") || !has_label("workspace includePaths"))
    text = many ? t3 : has_label("interpreter startup @INC") ? f1 : t2;
  else if (has_label("interpreter startup @INC")) text = many ? t3 : f1;
  else if (has_label("use lib") || has_label("FindBin")) text = many ? t3 : t2;
  else text = f2;
  return with_pl701_setup_guidance(text);
}

void check_missing_modules(const NodeIndex& nodes, const ModuleResolver& resolver,
                           const std::vector<std::string>& include_paths,
                           const std::optional<LabelledIncludePaths>& labelled, DiagnosticList& out) {
  if (!resolver) return;
  const std::vector<base::ByteSpan> inc_changes = unfollowed_inc_changes(nodes);
  for (const auto& [module, span] : collect_use_statements(nodes)) {
    const std::string name = module.substr(0, module.find(' '));
    if (should_skip_module(name)) continue;
    if (resolver(name, span.start)) continue;
    // Such a statement that ends before this `use` has run when perl looks
    // for the file, in the @INC it left: the search here cannot say the
    // module is missing, only that it was not where this server looked.
    const auto changed = std::find_if(inc_changes.rbegin(), inc_changes.rend(),
                                      [start = span.start](const base::ByteSpan& b) { return b.end <= start; });
    if (changed != inc_changes.rend()) {
      Diagnostic d = make_diagnostic(span, DiagnosticSeverity::Hint, "PL701",
                                     "Module '" + name +
                                         "' was not found in the searched paths, but code run before this line "
                                         "changes @INC or %INC in a way not followed here: perl may find it",
                                     with_pl701_setup_guidance("Add the directory that code adds to "
                                                               "`perl.workspace.includePaths` to have it searched"));
      d.related_information.push_back({"@INC or %INC changed here at compile time", *changed});
      out.push_back(std::move(d));
      continue;
    }
    std::string message;
    if (labelled && !labelled->empty())
      message = "Module '" + name + "' not found. Searched @INC:" + format_labeled_path_list(*labelled);
    else if (!labelled && !include_paths.empty()) {
      std::string joined;
      const std::size_t shown = std::min<std::size_t>(include_paths.size(), 10);
      for (std::size_t i = 0; i < shown; ++i) {
        if (i) joined += ", ";
        joined += include_paths[i];
      }
      if (include_paths.size() <= 10)
        message = "Module '" + name + "' not found. Searched @INC: " + joined + ". Add to lib path or install the module.";
      else
        message = "Module '" + name + "' not found. Searched @INC: " + joined + ", ... and " +
                  std::to_string(include_paths.size() - 10) + " more. Add to lib path or install the module.";
    } else {
      message = "Module '" + name + "' not found in workspace or configured include paths";
    }
    std::string suggestion =
        labelled ? choose_context_suggestion(name, *labelled)
                 : with_pl701_setup_guidance("Install with: cpanm " + name + " or add to .vandrel.toml: include_paths");
    out.push_back(make_diagnostic(span, DiagnosticSeverity::Warning, "PL701", std::move(message), std::move(suggestion)));
  }
}

} // namespace vandrel::ide::diagnostics
