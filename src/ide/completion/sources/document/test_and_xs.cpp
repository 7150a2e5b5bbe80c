// Test::More assertions in test files and the Perl C API in XS sources.
// The XS names' documentation is the hover's table (one copy); the columns
// only completion needs (insert text, detail, kind) live here.
#include "ide/completion/sources.hpp"
#include "ide/hover/xs_and_dbi.hpp"

#include <array>

namespace vandrel::ide::completion {

namespace {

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

struct TestMoreRow {
  std::string_view label;
  std::string_view insert_text;
  std::string_view description;
};

constexpr std::array<TestMoreRow, 23> kTestMoreRows{{
    {"ok", "ok(${1:condition}, ${2:name});", "Test condition is true"},
    {"is", "is(${1:got}, ${2:expected}, ${3:name});", "Test values are equal"},
    {"isnt", "isnt(${1:got}, ${2:not_expected}, ${3:name});", "Test values are not equal"},
    {"like", "like(${1:got}, ${2:qr/.../}, ${3:name});", "Test string matches regex"},
    {"unlike", "unlike(${1:got}, ${2:qr/.../}, ${3:name});", "Test string doesn't match regex"},
    {"cmp_ok", "cmp_ok(${1:got}, '${2:op}', ${3:expected}, ${4:name});", "Compare using operator"},
    {"isa_ok", "isa_ok(${1:ref}, '${2:class}', ${3:name});", "Test object is of class"},
    {"can_ok", "can_ok(${1:class_or_obj}, ${2:@methods});", "Test object/class can do methods"},
    {"pass", "pass(${1:name});", "Unconditionally pass test"},
    {"fail", "fail(${1:name});", "Unconditionally fail test"},
    {"diag", "diag(${1:message});", "Print diagnostic message"},
    {"note", "note(${1:message});", "Print note message"},
    {"explain", "explain(${1:\\$ref});", "Dump data structure"},
    {"skip", "skip(${1:why}, ${2:how_many});", "Skip tests"},
    {"todo_skip", "todo_skip(${1:why}, ${2:how_many});", "Mark tests as TODO"},
    {"BAIL_OUT", "BAIL_OUT(${1:reason});", "Stop all testing"},
    {"subtest", "subtest '${1:name}' => sub {\n    ${0}\n};", "Run a subtest"},
    {"done_testing", "done_testing(${1:tests});", "Finish testing"},
    {"plan", "plan tests => ${1:num};", "Declare test plan"},
    {"use_ok", "use_ok('${1:Module}');", "Test module loads"},
    {"require_ok", "require_ok('${1:Module}');", "Test module requires"},
    {"is_deeply", "is_deeply(${1:\\$got}, ${2:\\$expected}, ${3:name});", "Deep structure comparison"},
    {"new_ok", "new_ok('${1:Class}', [${2:args}], ${3:name});", "Test object creation"},
}};

bool test_xs_prefix_matches(std::string_view label, std::string_view prefix) {
  return prefix.empty() || label.starts_with(prefix);
}

} // namespace

void add_xs_api_completions_for_prefix(CompletionItems& items, std::string_view prefix, std::size_t start,
                                       std::size_t end, std::string_view text, std::string_view document_uri) {
  if (!hover::source_is_xs(text, document_uri)) return;
  for (const auto& row : kXsCompletionRows) {
    if (!test_xs_prefix_matches(row.label, prefix)) continue;
    const auto entry = hover::find_xs_api_entry(row.label);
    CompletionItem item;
    item.label = std::string(row.label);
    item.kind = row.kind;
    item.detail = std::string(row.detail);
    if (entry) item.documentation = std::string(entry->description);
    item.insert_text = std::string(row.insert_text);
    item.sort_text = "2_xs_" + item.label;
    item.filter_text = item.label;
    item.text_edit_range = std::pair{start, end};
    items.push_back(std::move(item));
  }
}

bool is_test_context(std::string_view text, std::string_view document_uri) {
  if (document_uri.size() >= 2 && document_uri.ends_with(".t")) return true;
  return text.find("use Test::More") != std::string_view::npos || text.find("use Test2::V0") != std::string_view::npos;
}

void add_test_more_completions(CompletionItems& items, const CompletionContext& context) {
  for (const auto& row : kTestMoreRows) {
    if (!test_xs_prefix_matches(row.label, context.prefix)) continue;
    CompletionItem item;
    item.label = std::string(row.label);
    item.kind = CompletionKind::Snippet;
    item.detail = "Test::More";
    item.documentation = std::string(row.description);
    item.insert_text = std::string(row.insert_text);
    item.sort_text = "2_" + item.label;
    item.filter_text = item.label;
    item.text_edit_range = std::pair{context.prefix_start, context.position};
    items.push_back(std::move(item));
  }
}

} // namespace vandrel::ide::completion
