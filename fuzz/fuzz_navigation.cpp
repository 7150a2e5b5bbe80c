// libFuzzer target for navigation: the cursor window and its recognisers,
// the text searches (sub declarations, package lines, default exports, type
// declarators) and
// Mason blocks, Mojolicious routes, XS loader calls, and the definition, references and type-definition engines at several
// offsets of one document, the same text also served as an open document;
// then the input repeated into shapes that once made those engines slow.
// Aborts on a location outside the text's lines.
#include "base/line_index.hpp"
#include "ide/navigation/declaration.hpp"
#include "ide/navigation/definition.hpp"
#include "ide/navigation/index_text.hpp"
#include "ide/navigation/mason.hpp"
#include "ide/navigation/mojolicious_routes.hpp"
#include "ide/navigation/text_window.hpp"
#include "ide/navigation/xs_bootstrap.hpp"
#include "ide/references/references.hpp"
#include "parser/parse.hpp"
#include "workspace/index/workspace_index.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check_range(const vandrel::base::LineIndex& lines, const vandrel::base::WireRange& r, const char* what) {
  if (r.start.line >= lines.line_count() || r.end.line >= lines.line_count() ||
      std::pair{r.start.line, r.start.character} > std::pair{r.end.line, r.end.character}) {
    std::fprintf(stderr, "%s range %u:%u-%u:%u outside %zu lines\n", what, r.start.line, r.start.character, r.end.line,
                 r.end.character, lines.line_count());
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  namespace nav = vandrel::ide::navigation;
  const auto parsed = vandrel::parser::parse(text);
  const vandrel::base::LineIndex lines(text);
  const std::string uri = "file:///fuzz/t.pl";
  const nav::NavigationDocument doc{uri, text, parsed.fatal ? nullptr : &parsed.tree};
  const std::vector<nav::OpenDocumentText> open{{uri, text}};
  const std::size_t step = std::max<std::size_t>(1, size / 8);
  for (std::size_t offset = 0; offset <= size; offset += step) {
    const auto window = nav::get_text_window_around_offset(text, offset);
    if (window.start + window.text.size() > text.size() || window.cursor > window.text.size()) std::abort();
    for (const auto p : {nav::WindowPattern::PackageArrow, nav::WindowPattern::GotoLabel, nav::WindowPattern::SuperMethod,
                         nav::WindowPattern::QualifiedName, nav::WindowPattern::ArrowMethod, nav::WindowPattern::VarMethod})
      for (const auto& m : nav::match_all(p, window.text))
        if (m.whole.end > window.text.size()) std::abort();
    (void)nav::name_within(text, 0, size, "x");
    static const vandrel::workspace::WorkspaceIndex empty_index;
    (void)nav::resolve_mojolicious_route_definition(empty_index, "App", window.text, window.cursor);
    (void)nav::mojolicious_controller_segments(window.text);
    (void)nav::recognise_xs_bootstrap(window.text, window.cursor, "main");
    if (const auto mason = nav::resolve_mason_definition("file:///fuzz/t.mas", text, offset); mason && mason->uri.empty())
      std::abort();
    // The package lines read once answer as the scan up to the offset.
    if (nav::PackageLines(text).package_before(offset) != nav::package_before(text, offset)) std::abort();
    for (const auto& l : nav::find_definition_locations(doc, offset, {}).locations)
      if (l.uri == uri) check_range(lines, l.range, "definition");
    for (const auto& l : vandrel::ide::references::find_reference_locations(doc, offset, {}, {true, 500}).locations)
      if (l.uri == uri) check_range(lines, l.range, "reference");
    for (const auto& l : nav::find_type_definition(doc, offset, open).links) check_range(lines, l.target_range, "type");
    for (const auto& l : nav::find_declaration_links(doc, offset)) check_range(lines, l.target_range, "declaration");
  }
  // Shapes that once grew faster than the input: the input repeated into
  // thousands of statements (references walked the whole tree from each
  // site), with references asked at its first offset; under libFuzzer's
  // -timeout a pass quadratic in the sites shows as a hang. And a `use` of a
  // module name of as many segments as the input has bytes.
  if (size > 0 && size <= 64) {
    std::string many = "sub x { 1 }\n";
    while (many.size() < (std::size_t{1} << 16)) many.append(text).push_back('\n');
    const auto tree = vandrel::parser::parse(many);
    const nav::NavigationDocument repeated{uri, many, tree.fatal ? nullptr : &tree.tree};
    (void)vandrel::ide::references::find_reference_locations(repeated, 4, {}, {true, 500});
    std::string name = "use A";
    for (std::size_t i = 0; i < size * 64; ++i) name.append("::").push_back(static_cast<char>('A' + data[i % size] % 26));
    name += ";\n";
    const auto use_tree = vandrel::parser::parse(name);
    const nav::NavigationDocument long_use{uri, name, use_tree.fatal ? nullptr : &use_tree.tree};
    (void)nav::find_definition_locations(long_use, 6, {});
  }
  if (const auto sub = nav::find_subroutine_definition(text, "x"); sub && sub->second > size) std::abort();
  // Default exports, the text itself standing for every module it loads.
  (void)nav::default_export_source(text, "x", [&](std::string_view) { return std::optional<std::string>(text); });
  return 0;
}
