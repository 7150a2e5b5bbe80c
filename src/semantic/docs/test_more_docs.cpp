/*
 * Holds the Test::More functions in one constexpr array and hands it out as a read-only span. Each
 * row fills TestMoreFunction in field order: name, snippet, summary, signature, description. The
 * cells are string literals, so the views in them stay valid for the life of the program, and the
 * accessor only wraps the array. There is no search by name here; a caller walks the span.
 */
#include "semantic/docs/test_more_docs.hpp"

#include <array>

namespace vandrel::semantic::docs {

namespace {

// The size is spelled out and must move with the rows: one row too many fails to compile, while
// one too few leaves a last entry whose views are all empty. In a snippet, ${1:condition} is the
// first tab stop with its default text, and ${0} in subtest is where the cursor ends. A doubled
// backslash is C++ escaping: ${1:\\$ref} becomes ${1:\$ref}, where the backslash keeps the snippet
// syntax from reading $ref as a variable.
constexpr std::array<TestMoreFunction, 23> kTestMoreFunctions{{
    {"ok", "ok(${1:condition}, ${2:name});", "Test condition is true",
     "ok($expr, $name)", "Test condition is true"},
    {"is", "is(${1:got}, ${2:expected}, ${3:name});", "Test values are equal",
     "is($got, $expected, $name)", "Test values are equal (string comparison)"},
    {"isnt", "isnt(${1:got}, ${2:not_expected}, ${3:name});", "Test values are not equal",
     "isnt($got, $not_expected, $name)", "Test values are not equal"},
    {"like", "like(${1:got}, ${2:qr/.../}, ${3:name});", "Test string matches regex",
     "like($got, qr/.../, $name)", "Test string matches regex"},
    {"unlike", "unlike(${1:got}, ${2:qr/.../}, ${3:name});", "Test string doesn't match regex",
     "unlike($got, qr/.../, $name)", "Test string does not match regex"},
    {"cmp_ok", "cmp_ok(${1:got}, '${2:op}', ${3:expected}, ${4:name});", "Compare using operator",
     "cmp_ok($got, $op, $expected, $name)", "Compare using an operator"},
    {"isa_ok", "isa_ok(${1:ref}, '${2:class}', ${3:name});", "Test object is of class",
     "isa_ok($ref, $class, $name)", "Test object is of the given class"},
    {"can_ok", "can_ok(${1:class_or_obj}, ${2:@methods});", "Test object/class can do methods",
     "can_ok($class_or_obj, @methods)", "Test object/class can do methods"},
    {"pass", "pass(${1:name});", "Unconditionally pass test",
     "pass($name)", "Unconditionally pass a test"},
    {"fail", "fail(${1:name});", "Unconditionally fail test",
     "fail($name)", "Unconditionally fail a test"},
    {"diag", "diag(${1:message});", "Print diagnostic message",
     "diag($message)", "Print a diagnostic message to STDERR"},
    {"note", "note(${1:message});", "Print note message",
     "note($message)", "Print a note message to STDOUT"},
    {"explain", "explain(${1:\\$ref});", "Dump data structure",
     "explain($ref)", "Dump a data structure as a string"},
    {"skip", "skip(${1:why}, ${2:how_many});", "Skip tests",
     "skip($why, $how_many)", "Skip tests"},
    {"todo_skip", "todo_skip(${1:why}, ${2:how_many});", "Mark tests as TODO",
     "todo_skip($why, $how_many)", "Mark tests as TODO and skip"},
    {"BAIL_OUT", "BAIL_OUT(${1:reason});", "Stop all testing",
     "BAIL_OUT($reason)", "Stop all testing immediately"},
    {"subtest", "subtest '${1:name}' => sub {\n    ${0}\n};", "Run a subtest",
     "subtest $name => sub { ... }", "Run a subtest in its own scope"},
    {"done_testing", "done_testing(${1:tests});", "Finish testing",
     "done_testing($tests?)", "Finish testing (optional count; omit to auto-count)"},
    {"plan", "plan tests => ${1:num};", "Declare test plan",
     "plan tests => $num", "Declare the number of tests to run"},
    {"use_ok", "use_ok('${1:Module}');", "Test module loads",
     "use_ok($module)", "Test that a module loads successfully"},
    {"require_ok", "require_ok('${1:Module}');", "Test module requires",
     "require_ok($module)", "Test that a module requires successfully"},
    {"is_deeply", "is_deeply(${1:\\$got}, ${2:\\$expected}, ${3:name});", "Deep structure comparison",
     "is_deeply($got, $expected, $name)", "Deep structure comparison"},
    {"new_ok", "new_ok('${1:Class}', [${2:args}], ${3:name});", "Test object creation",
     "new_ok($class, \\@args, $name)", "Test object creation"},
}};

} // namespace

// The array converts to a span over static storage, so a caller may keep the result. Row order is
// part of the contract, since completion offers the functions in this order.
std::span<const TestMoreFunction> test_more_functions() { return kTestMoreFunctions; }

} // namespace vandrel::semantic::docs
