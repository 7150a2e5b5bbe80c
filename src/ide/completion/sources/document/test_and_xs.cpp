// Test::More assertions in test files and the Perl C API in XS sources.
// Test::More's functions come from the table hover reads as well.
// The XS names' documentation is the hover's table (one copy); the columns
// only completion needs (insert text, detail, kind) live here.
#include "ide/completion/sources.hpp"
#include "ide/completion/item_builder.hpp"
#include "ide/hover/xs_and_dbi.hpp"
#include "semantic/docs/test_more_docs.hpp"

#include <array>

namespace vandrel::ide::completion {

namespace {

// The views point at string literals and stay valid for the whole run. The label does three jobs:
// it is matched against the prefix, shown to the user and used to look up the hover's entry.
struct XsCompletionRow {
  std::string_view label;
  std::string_view insert_text;
  std::string_view detail;
  CompletionKind kind;
};

// Every row with placeholders is a snippet, so editors expand them.
constexpr std::array<XsCompletionRow, 15> kXsCompletionRows{{
    {"dXSARGS", "dXSARGS", "Declare XS argument variables", CompletionKind::Function},
    {"items", "items", "XS argument count", CompletionKind::Variable},
    {"ST", "ST(${1:index})", "Fetch an XS stack slot", CompletionKind::Snippet},
    {"SvIV", "SvIV(${1:sv})", "Convert SV to IV", CompletionKind::Snippet},
    {"newSViv", "newSViv(${1:iv})", "Create a new IV SV", CompletionKind::Snippet},
    {"newSVpv", "newSVpv(${1:pv}, ${2:len})", "Create a new PV SV", CompletionKind::Snippet},
    {"sv_2mortal", "sv_2mortal(${1:sv})", "Mark SV mortal", CompletionKind::Snippet},
    {"PUSHs", "PUSHs(${1:sv})", "Push an SV onto the stack", CompletionKind::Snippet},
    {"EXTEND", "EXTEND(${1:sp}, ${2:n})", "Grow the stack", CompletionKind::Snippet},
    {"XSRETURN_UNDEF", "XSRETURN_UNDEF", "Return undef from XS", CompletionKind::Function},
    {"XSRETURN_YES", "XSRETURN_YES", "Return true from XS", CompletionKind::Function},
    {"PL_sv_undef", "PL_sv_undef", "Global undef SV", CompletionKind::Constant},
    {"PL_sv_yes", "PL_sv_yes", "Global true SV", CompletionKind::Constant},
    {"PL_sv_no", "PL_sv_no", "Global false SV", CompletionKind::Constant},
    {"PL_na", "PL_na", "No-length sentinel", CompletionKind::Constant},
}};


} // namespace

// Adds nothing unless the hover's own test says the document is XS. The caller supplies the range
// to replace, which is copied into each item unchecked; an empty prefix offers the whole table.
void add_xs_api_completions_for_prefix(CompletionItems& items, std::string_view prefix, std::size_t start,
                                       std::size_t end, std::string_view text, std::string_view document_uri) {
  if (!hover::source_is_xs(text, document_uri)) return;
  for (const auto& row : kXsCompletionRows) {
    if (!row.label.starts_with(prefix)) continue;
    // A label missing from the hover's table still gives an item, only without documentation, so
    // the two tables must spell a name alike.
    const auto entry = hover::find_xs_api_entry(row.label);
    CompletionItem item;
    item.label = std::string(row.label);
    item.kind = row.kind;
    item.detail = std::string(row.detail);
    if (entry) item.documentation = std::string(entry->description);
    // Placeholders are kept here; reduce_snippet_to_plain_text would turn "ST(${1:index})" into
    // "ST(index)".
    item.insert_text = std::string(row.insert_text);
    item.sort_text = "2_xs_" + item.label;
    item.filter_text = item.label;
    item.text_edit_range = std::pair{start, end};
    items.push_back(std::move(item));
  }
}

// The ending of the URI is enough by itself, so an empty ".t" file already counts. Otherwise the
// text is searched for either phrase exactly as spelled, with one space after "use".
bool is_test_context(std::string_view text, std::string_view document_uri) {
  if (document_uri.size() >= 2 && document_uri.ends_with(".t")) return true;
  return text.find("use Test::More") != std::string_view::npos || text.find("use Test2::V0") != std::string_view::npos;
}

// Does not check for a test file itself; a caller that wants these items only in tests must ask
// is_test_context first.
void add_test_more_completions(CompletionItems& items, const CompletionContext& context) {
  for (const auto& function : semantic::docs::test_more_functions()) {
    if (!function.name.starts_with(context.prefix)) continue;
    CompletionItem item = prefix_item(context, function.name, CompletionKind::Snippet, "2_");
    item.detail = "Test::More";
    item.documentation = std::string(function.summary);
    // Set after prefix_item has made the item, so the snippet with its placeholders is what gets
    // inserted.
    item.insert_text = std::string(function.snippet);
    items.push_back(std::move(item));
  }
}

} // namespace vandrel::ide::completion
