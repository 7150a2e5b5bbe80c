/*
 * Offers completion candidates for Perl source from two origins: constant tables of keywords,
 * snippet templates and special variables, and the variables recorded in a document's symbol
 * table. Each add function compares the typed prefix with its candidates and appends the matches
 * to the caller's list, leaving the items already there alone. The functions share nothing but
 * read-only tables, so none depends on another having run first. Order among the results comes
 * from a short rank string given to each item, not from the order of insertion. Both variable
 * functions run through one helper, which also drops declarations the cursor cannot see.
 */
#include "ide/completion/families/keywords.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/glossary.hpp"
#include "base/text.hpp"
#include "ide/completion/item_builder.hpp"
#include "ide/completion/ranking/ranking.hpp"

namespace vandrel::ide::completion {

namespace {

// The size is spelled out, so an extra word fails to compile, but a missing one leaves an empty
// view at the end, which would match an empty prefix and yield a blank item. Change the 68
// together with the list. The lookups here are linear scans and case-sensitive, so they do not
// rely on the words being sorted.
constexpr std::array<std::string_view, 68> kKeywords = {
    "ADJUST",  "AUTOLOAD", "BEGIN",     "CHECK",   "DESTROY", "END",     "INIT",    "UNITCHECK", "__FILE__",
    "__LINE__", "__PACKAGE__", "__SUB__", "and",   "async",   "await",   "blessed", "catch",     "class",
    "cmp",     "default",  "defer",     "defined", "die",     "do",      "else",    "elsif",     "eq",
    "eval",    "exit",     "field",     "finally", "for",     "foreach", "ge",      "given",     "goto",
    "gt",      "if",       "isa",       "last",    "le",      "local",   "lt",      "method",    "my",
    "ne",      "next",     "not",       "or",      "our",     "package", "redo",    "ref",       "require",
    "return",  "scalar",   "state",     "sub",     "try",     "undef",   "unless",  "until",     "use",
    "wantarray", "warn",   "when",      "while",   "xor"};

// Insert texts for keywords that open a construct, in editor snippet syntax: $1 or ${1:name} is a
// tab stop with optional placeholder text, and $0 is where the cursor ends up. An entry here also
// turns the keyword's item from a Keyword into a Snippet. Each word must match an entry of the
// keyword list exactly, because the lookup starts from that list and a word found only here would
// never be reached.
constexpr base::GlossaryEntry kKeywordSnippets[] = {
    {"if", "if ($1) {\n    $0\n}"},
    {"unless", "unless ($1) {\n    $0\n}"},
    {"else", "else {\n    $0\n}"},
    {"elsif", "elsif ($1) {\n    $0\n}"},
    {"while", "while ($1) {\n    $0\n}"},
    {"sub", "sub ${1:name} {\n    $0\n}"},
    {"for", "for (my $i = 0; $i < $1; $i++) {\n    $0\n}"},
    {"use", "use ${1:Module};\n$0"},
    {"foreach", "foreach my $${1:item} (@${2:array}) {\n    $0\n}"},
    {"package", "package ${1:Name};\n\n$0"},
};

// Documentation shown with a keyword's item. Coverage is partial: "try" and "class", for instance,
// have no entry and are still offered, just without a text from this table. A new keyword
// therefore works without a row here.
constexpr base::GlossaryEntry kKeywordDocs[] = {
    {"and", "Low-precedence logical AND. Same as '&&' but lower precedence."},
    {"async",
     "Marks a subroutine as asynchronous (Perl 5.36+ experimental, requires `use feature 'async_await'`)."},
    {"await", "Suspends execution until a Future completes (Perl 5.36+ experimental)."},
    {"cmp", "String comparison returning -1, 0, or 1."},
    {"default", "Experimental default case inside 'given'. Requires 'use feature :5.10'."},
    {"do", "Execute a BLOCK or file. Usage: do { BLOCK } or do FILE"},
    {"else", "Default branch executed when no if/elsif condition is true."},
    {"elsif", "Additional condition branch in an if/elsif chain."},
    {"eq", "String equality comparison. Returns true if strings are equal."},
    {"for", "C-style for loop. Usage: for (INIT; CONDITION; STEP) { BLOCK }"},
    {"foreach", "Iterate over a list. Usage: foreach my $item (@list) { BLOCK }"},
    {"ge", "String greater-than-or-equal comparison."},
    {"given", "Experimental switch statement. Requires 'use feature :5.10'."},
    {"gt", "String greater-than comparison."},
    {"if", "Conditional execution. Usage: if (CONDITION) { BLOCK } elsif { } else { }"},
    {"last", "Exit the innermost enclosing loop immediately."},
    {"le", "String less-than-or-equal comparison."},
    {"local", "Temporarily change a global variable's value. Usage: local $var = VALUE"},
    {"lt", "String less-than comparison."},
    {"my", "Declare a lexically-scoped variable. Usage: my $var = VALUE"},
    {"ne", "String inequality comparison. Returns true if strings differ."},
    {"next", "Skip to the next iteration of the enclosing loop."},
    {"not", "Low-precedence logical NOT. Same as '!' but lower precedence."},
    {"or", "Low-precedence logical OR. Same as '||' but lower precedence."},
    {"our", "Declare a package-scoped variable. Usage: our $VAR"},
    {"package", "Declare a package (namespace). Usage: package Name; or package Name { BLOCK }"},
    {"redo", "Restart the current loop iteration without re-evaluating the condition."},
    {"require", "Load a module at runtime. Usage: require Module or require 'file.pl'"},
    {"return", "Return from a subroutine with an optional value."},
    {"sub", "Declare a named or anonymous subroutine. Usage: sub name { BLOCK }"},
    {"unless", "Execute BLOCK when CONDITION is false. Opposite of 'if'."},
    {"until", "Loop until CONDITION becomes true. Opposite of 'while'."},
    {"use", "Load a module at compile time and import symbols. Usage: use Module qw(sym)"},
    {"when", "Experimental case arm inside 'given'. Requires 'use feature :5.10'."},
    {"while", "Loop while CONDITION is true. Usage: while (CONDITION) { BLOCK }"},
    {"xor", "Low-precedence logical exclusive OR."},
};

// One template. The views point at string literals, which live as long as the program, so rows can
// be constant data; the text is copied into strings when an item is built.
struct SnippetRow {
  // What the user types. It is compared with the prefix and also becomes the item's label, so it
  // need not resemble the inserted code.
  std::string_view trigger;
  // Snippet source that replaces the trigger, with tab stops and line breaks included.
  std::string_view body;
  std::string_view detail;
  std::string_view documentation;
};

// Bodies pass through two layers of escaping. The C++ literal "\\$" is a backslash and a dollar,
// which snippet syntax turns into a plain dollar instead of the start of a tab stop. So "my
// \\$${1:fh}" inserts "my $fh" with fh selected for editing. A tab stop number used twice, like 2
// in "openfile", is linked: editing the file variable in the open call also changes it in the
// error message. One trigger may begin another, so "endblock" offers "endblock_file" as well.
constexpr SnippetRow kSnippets[] = {
    {"subr", "sub ${1:name} {\n    my (${2:\\$self}) = @_;\n    ${3:# body}\n    return ${0};\n}",
     "subroutine (with return)", "Subroutine with parameter unpacking and return value."},
    {"submethod", "sub ${1:method_name} {\n    my ($self${2:, @args}) = @_;\n    $0\n}", "method subroutine",
     "Method subroutine with `$self` unpacking."},
    {"ife", "if (${1:condition}) {\n    ${2:# then}\n} else {\n    ${0:# else}\n}", "if/else block",
     "If/else conditional block."},
    {"ifeif",
     "if (${1:condition}) {\n    ${2:# then}\n} elsif (${3:condition}) {\n    ${4:# else if}\n} else {\n    ${0:# else}\n}",
     "if/elsif/else block", "If/elsif/else conditional chain."},
    {"until", "until (${1:condition}) {\n    ${0}\n}", "until loop", "Loop until the condition becomes true."},
    {"evaldo", "eval {\n    ${1:# try}\n} or do {\n    my \\$err = $@;\n    ${0:# catch}\n};", "eval/do (try/catch)",
     "Perl try/catch idiom using `eval { } or do { }`."},
    {"evaldie", "eval {\n    ${1:# code}\n    1;\n} or die \"${0:Error}: $@\";", "eval or die",
     "Eval block with die on failure."},
    {"usesw", "use strict;\nuse warnings;\n$0", "use strict/warnings", "Standard Perl boilerplate."},
    {"usev536", "use v5.36;\n$0", "use v5.36", "Enable the Perl 5.36 feature bundle (strict, warnings, signatures)."},
    {"usev540", "use v5.40;\n$0", "use v5.40", "Enable the Perl 5.40 feature bundle (strict, warnings, try/catch)."},
    {"selfshift", "my \\$self = shift;\n$0", "my $self = shift", "Method preamble taking the invocant."},
    {"selfargs", "my (\\$self, ${1:%args}) = @_;\n$0", "my ($self, %args) = @_", "Method preamble with named arguments."},
    {"classshift", "my \\$class = shift;\n$0", "my $class = shift", "Class method preamble taking the class name."},
    {"newctor", "sub new {\n    my (\\$class, %args) = @_;\n    my \\$self = bless {%args}, \\$class;\n    return \\$self;\n}\n$0",
     "constructor (new)", "Basic Perl constructor using `bless`."},
    {"mooclass", "package ${1:MyClass};\nuse Moo;\n\n${0}\n\n1;", "Moo class", "Moo class boilerplate."},
    {"mooseclass", "package ${1:MyClass};\nuse Moose;\n\n${0}\n\n__PACKAGE__->meta->make_immutable;\n1;", "Moose class",
     "Moose class boilerplate."},
    {"hasattr", "has '${1:attr}' => (\n    is  => '${2:ro}',\n    isa => '${3:Str}',\n    ${0}\n);", "has attribute",
     "Moo/Moose attribute declaration."},
    {"openfile", "open my \\$${1:fh}, '<', ${2:\\$file} or die \"Cannot open ${2:\\$file}: $!\";\n$0",
     "open file (read)", "Open file for reading."},
    {"openwrite", "open my \\$${1:fh}, '>', ${2:\\$file} or die \"Cannot open ${2:\\$file}: $!\";\n$0",
     "open file (write)", "Open file for writing."},
    {"readline", "while (my \\$${1:line} = <\\$${2:fh}>) {\n    chomp \\$${1:line};\n    ${0}\n}", "read lines",
     "Read a filehandle line by line."},
    {"slurp",
     "open my \\$${1:fh}, '<', ${2:\\$file} or die \"Cannot open ${2:\\$file}: $!\";\nmy \\$${3:content} = do { local $/; "
     "<\\$${1:fh}> };\nclose \\$${1:fh};\n$0",
     "slurp file", "Read entire file into scalar."},
    {"maplist", "my @${1:result} = map { ${2:\\$_} } @${3:list};\n$0", "map list", "Transform each element of a list."},
    {"greplist", "my @${1:result} = grep { ${2:\\$_} } @${3:list};\n$0", "grep list", "Filter the elements of a list."},
    {"sortlist", "my @${1:sorted} = sort { \\$a ${2:cmp} \\$b } @${3:list};\n$0", "sort list",
     "Sort a list with a comparison block."},
    {"beginblock", "BEGIN {\n    ${0}\n}", "BEGIN block", "Code run at compile time."},
    {"endblock", "END {\n    ${0}\n}", "END block", "Code run when the program exits."},
    {"datablock", "__DATA__\n${0}", "__DATA__ section", "Data section readable through the DATA filehandle."},
    {"endblock_file", "__END__\n${0}", "__END__ section", "End of the program text; what follows is not compiled."},
    {"testfile", "use strict;\nuse warnings;\nuse Test::More;\n\n${0}\n\ndone_testing();", "test file boilerplate",
     "Basic .t test file skeleton."},
    {"subtest", "subtest '${1:name}' => sub {\n    ${0}\n};", "subtest", "Test::More subtest block."},
    {"qwlist", "qw(${1:words})", "qw list", "List of words without quotes."},
    {"modfile", "package ${1:My::Module};\n\nuse strict;\nuse warnings;\n\n${0}\n\n1;", "module file",
     "Module skeleton ending in a true value."},
    {"modexporter",
     "package ${1:My::Module};\n\nuse strict;\nuse warnings;\nuse Exporter 'import';\n\nour @EXPORT_OK = qw(${2:func1 "
     "func2});\n\n${0}\n\n1;",
     "module with Exporter", "Module skeleton with Exporter."},
    {"hashslice", "@${1:hash}{qw(${2:keys})}", "hash slice", "Several values of a hash at once."},
    {"hashref", "my \\$${1:ref} = {\n    ${2:key} => ${3:value},\n};\n$0", "hash reference",
     "Anonymous hash reference."},
    {"arrayref", "my \\$${1:ref} = [${2:items}];\n$0", "array reference", "Anonymous array reference."},
    {"forline", "for my \\$${1:item} (@${2:list}) {\n    ${0}\n}", "for loop over a list",
     "Iterate over a list with a lexical loop variable."},
    {"printfh", "print {\\$${1:fh}} ${0};", "print to filehandle", "Print to a filehandle held in a variable."},
    {"sayfh", "say {\\$${1:fh}} ${0};", "say to filehandle", "Say to a filehandle held in a variable."},
    {"mbasic", "m/${1:pattern}/${0}", "match operator", "Match a string against a pattern."},
    {"mregex", "if (\\$${1:string} =~ m/${2:pattern}/) {\n    ${0}\n}", "match in condition",
     "Run a block when a string matches a pattern."},
    {"ssubst", "s/${1:pattern}/${2:replacement}/${0:g}", "substitution regex", "Perl substitution operator."},
    {"qrpat", "qr/${1:pattern}/${0:i}", "compiled regex", "Compile regex into a qr// object."},
    {"sbasic", "s/${1:pattern}/${2:replacement}/${0:g}", "substitution operator",
     "Replace first (or all with /g) occurrences of pattern."},
    {"qrbasic", "qr/${1:pattern}/${0}", "compiled regex", "Compile regex for reuse. Returns a regex object."},
    {"namedcap", "/(?<${1:name}>${2:pattern})/${0}", "named capture group",
     "Named capture group (Perl 5.10+). Access via $+{name}."},
    {"lookahead", "(?=${1:pattern})", "lookahead assertion", "Match only when the pattern follows."},
    {"neglookahead", "(?!${1:pattern})", "negative lookahead", "Match only when the pattern does not follow."},
    {"lookbehind", "(?<=${1:pattern})", "lookbehind assertion", "Match only when the pattern precedes."},
    {"neglookbehind", "(?<!${1:pattern})", "negative lookbehind", "Match only when the pattern does not precede."},
    {"rxglobal", "m/${1:pattern}/g", "flag: /g (global)", "Match every occurrence of the pattern."},
    {"rxcase", "m/${1:pattern}/i", "flag: /i (case-insensitive)", "Match without regard to letter case."},
    {"rxmulti", "m/${1:pattern}/m", "flag: /m (multi-line)", "Let ^ and $ match at line boundaries."},
    {"rxdots", "m/${1:pattern}/s", "flag: /s (single-line)", "Let . match a newline too."},
    {"rxverbose", "m/\n    ${1:pattern}  # ${2:comment}\n    ${0}\n/x", "flag: /x (verbose)",
     "Allow whitespace and comments in pattern for readability."},
};
// Adding or removing a template fails the build until this count is changed too, which catches a
// row lost by accident in an edit.
static_assert(std::size(kSnippets) == 55);

// The words carry their sigil because they are compared with a prefix that still has it. Caret
// names are spelled as a caret and a letter, the way they are typed, not as a control character,
// so the prefix "$^" narrows the list to those 16 entries. "$\\" and "$\"" are two characters each
// once the C++ escapes are resolved.
constexpr base::GlossaryEntry kScalarSpecials[] = {
    {"$_", "Default input and pattern-search space (topic variable)"},
    {"$.", "Current line number of the last filehandle read"},
    {"$,", "Output field separator for print"},
    {"$/", "Input record separator (undef to slurp)"},
    {"$\\", "Output record separator appended by print"},
    {"$|", "Output auto-flush: set to 1 to disable buffering"},
    {"$\"", "List separator for interpolated arrays (default: space)"},
    {"$;", "Subscript separator for multi-dimensional hashes"},
    {"$!", "Errno / last OS error message (POSIX::strerror)"},
    {"$@", "Error from the last eval block or do-file"},
    {"$?", "Child process status (wait status from system/backtick)"},
    {"$$", "Process ID of the current Perl process"},
    {"$0", "Name of the running program (can be assigned)"},
    {"$1", "First regex capture group from last successful match"},
    {"$2", "Second regex capture group from last successful match"},
    {"$3", "Third regex capture group from last successful match"},
    {"$4", "Fourth regex capture group from last successful match"},
    {"$5", "Fifth regex capture group from last successful match"},
    {"$6", "Sixth regex capture group from last successful match"},
    {"$7", "Seventh regex capture group from last successful match"},
    {"$8", "Eighth regex capture group from last successful match"},
    {"$9", "Ninth regex capture group from last successful match"},
    {"$&", "Entire string matched by the last successful regex"},
    {"$`", "String preceding the last successful regex match"},
    {"$'", "String following the last successful regex match"},
    {"$+", "Last bracket matched by the last successful regex"},
    {"$^O", "Operating system name (e.g. 'linux', 'MSWin32')"},
    {"$^V", "Perl interpreter version as a v-string"},
    {"$^T", "Script start time in seconds since the epoch"},
    {"$^W", "Global warning flag (prefer 'use warnings' instead)"},
    {"$^A", "Accumulator variable for write/format output"},
    {"$^I", "In-place edit extension (e.g. '.bak' with -i flag)"},
    {"$^F", "Maximum system file descriptor (default: 2)"},
    {"$^X", "Path to the current Perl interpreter executable"},
    {"$^D", "Debugging flags (numeric, set by -D flag)"},
    {"$^P", "Internal debugger flag; true when under debugger"},
    {"$^S", "Current interpreter state: true inside eval"},
    {"$^E", "OS-specific extended error information"},
    {"$^H", "Compile-time hints bitmask (internal)"},
    {"$^M", "Emergency memory pool for out-of-memory handler"},
    {"$^N", "Most recently matched capture group in the current regex"},
    {"$^R", "Result of the last successful (?{...}) assertion"},
};
// Guards the table against an entry dropped or added unnoticed; update it with the list.
static_assert(std::size(kScalarSpecials) == 42);

// Reached only when the prefix begins with a percent sign. Element access such as $ENV{PATH} is
// typed with a dollar, so it is looked up among the scalars and finds nothing here.
constexpr base::GlossaryEntry kHashSpecials[] = {
    {"%ENV", "Environment variables (read/write)"},
    {"%INC", "Map of loaded module file paths keyed by module name"},
    {"%SIG", "Signal handlers keyed by signal name"},
    {"%+", "Named capture buffers from the last successful regex"},
    {"%-", "All named capture buffers (multi-valued) from last regex"},
};

// Reached only when the prefix begins with an at sign. "@E" matches both export lists, and
// "@EXPORT" still matches both, since the longer name starts with the shorter one.
constexpr base::GlossaryEntry kArraySpecials[] = {
    {"@_", "Subroutine arguments (passed by reference)"},
    {"@ARGV", "Command-line arguments to the script"},
    {"@INC", "Module search paths (@INC for use/require)"},
    {"@ISA", "List of base classes for the current package"},
    {"@EXPORT", "Symbols exported by default from an Exporter module"},
    {"@EXPORT_OK", "Symbols exported on request from an Exporter module"},
};

namespace keyword_detail {

// A lexical declaration reaches code after it in its own scope and the
// scopes nested there: not a sibling sub or block, not code above it.
bool lexical_declarator(const std::optional<std::string>& declarator) {
  // "our" belongs here because the short name it introduces is lexically scoped, even though the
  // variable itself lives in the package. A symbol with no declarator, or with another one such as
  // "local", yields false and is therefore never hidden for its scope or position.
  return declarator && (*declarator == "my" || *declarator == "our" || *declarator == "state");
}

// Shared by the sigil and the bare form. The sought text has no sigil, because the table's names
// have none. A set wanted kind restricts the result to it, while an empty one lets variables of
// every kind through. The last flag changes only rank and detail text, not which symbols match.
void add_variables(CompletionItems& items, const CompletionContext& context, const semantic::SymbolTable& table,
                   std::optional<semantic::SymbolKind> wanted, std::string_view sought, bool sigil_form) {
  // Without a scope for the cursor (no tree, broken table) nothing can be judged out of reach.
  const bool judge_scope = table.scopes.contains(context.scope_id);
  // Names are the keys, so the prefix is tested once per name before its symbols are looked at. An
  // empty sought text matches every name, which is how a lone "$" lists all reachable scalars.
  for (const auto& [name, symbols] : table.symbols) {
    if (!name.starts_with(sought)) continue;
    // One name can stand for several symbols, such as $list and @list, or the same variable
    // declared again in another scope. Each is judged separately and gets its own item; duplicates
    // are not merged here.
    for (const auto& symbol : symbols) {
      // The table also holds symbols that are not variables. They have to go before the sigil is
      // looked up, and in the bare form this is the only check on kind.
      if (!semantic::is_variable(symbol.kind)) continue;
      if (wanted && symbol.kind != *wanted) continue;
      // The key serves twice: the value "d00" marks a scope out of reach in the test below, and
      // the whole key goes into the rank so that scopes sort in its order.
      const std::string scope_key = compute_scope_sort_key(table.scopes, context.scope_id, symbol.scope_id);
      // A lexical variable is dropped when its scope is out of reach or when it starts at or after
      // the typed prefix. With a prefix starting at 40, a "my" variable located at 12 stays, while
      // one at 40 or 52 goes. Other variables pass whatever their position, since package
      // variables can be used from anywhere. When the cursor's scope is unknown, nothing is
      // dropped, not even later declarations.
      if (judge_scope && lexical_declarator(symbol.declaration) &&
          (scope_key == "d00" || symbol.location.start >= context.prefix_start))
        continue;
      // The label always shows the sigil, also in the bare form, so typing "co" can offer both
      // $count and @colors and the user can tell them apart.
      const std::string label = std::string(semantic::sigil(symbol.kind)) + name;
      // The first character sets the group and the scope key orders items inside it. For a
      // variable "total" with key "d00" the sort text becomes "1d00_total" after a sigil and
      // "5d00_total" without one. After a sigil, that places it behind the special variables,
      // ranked "0_"; without one, it falls behind the templates at "3_".
      const std::string rank = (sigil_form ? "1" : "5") + scope_key + '_';
      CompletionItem item = prefix_item(context, label, CompletionKind::Variable, rank);
      const std::string declarator = symbol.declaration.value_or("");
      // Trimming matters when there is no declarator: the joined text would be a space and the
      // label, and becomes just "$x". With one it reads "my $x".
      item.detail = sigil_form ? std::string(base::trim(declarator + ' ' + label)) : declarator + " variable";
      item.documentation = symbol.documentation;
      // Sorted and filtered on the name without its sigil.
      item.sort_text = rank + name;
      item.filter_text = name;
      items.push_back(std::move(item));
    }
  }
}

} // namespace keyword_detail

} // namespace

// The span refers to the constant table itself, so it stays valid for the whole run and callers
// need not copy it.
std::span<const std::string_view> completion_keywords() { return kKeywords; }

// Answers whether a keyword could still complete the prefix, without building items. An empty
// prefix gives true, as every word starts with it. Case counts: "BE" is true because of BEGIN,
// while "be" is false.
bool some_keyword_starts_with(std::string_view prefix) {
  return std::any_of(kKeywords.begin(), kKeywords.end(), [&](std::string_view k) { return k.starts_with(prefix); });
}

// An empty prefix offers all the keywords. For "wh" the result is two items: "when" as a plain
// keyword and "while" as a snippet with its loop body.
void add_keyword_items(CompletionItems& items, const CompletionContext& context) {
  for (std::string_view keyword : kKeywords) {
    if (!keyword.starts_with(context.prefix)) continue;
    // Looked up before the item is built because the result decides the item's kind.
    const auto snippet = base::glossary_text(kKeywordSnippets, keyword);
    CompletionItem item =
        prefix_item(context, keyword, snippet ? CompletionKind::Snippet : CompletionKind::Keyword, "5_");
    item.detail = "keyword";
    // Without an entry the documentation stays as the item builder left it.
    if (const auto doc = base::glossary_text(kKeywordDocs, keyword)) item.documentation = std::string(*doc);
    // Replaces the insert text only for keywords that have a template; the label remains the bare
    // keyword.
    if (snippet) item.insert_text = std::string(*snippet);
    items.push_back(std::move(item));
  }
}

// Matches on the trigger alone, not on the body or description. "until" is a trigger as well as a
// keyword, so that prefix produces a template here and a plain keyword from the keyword function;
// neither function removes the other's item.
void add_snippet_template_items(CompletionItems& items, const CompletionContext& context) {
  for (const SnippetRow& row : kSnippets) {
    if (!row.trigger.starts_with(context.prefix)) continue;
    // In string order "3_" comes before the "5_" of keywords, so a template precedes a keyword
    // that matches the same prefix.
    CompletionItem item = prefix_item(context, row.trigger, CompletionKind::Snippet, "3_");
    item.detail = std::string(row.detail);
    item.documentation = std::string(row.documentation);
    item.insert_text = std::string(row.body);
    items.push_back(std::move(item));
  }
}

// The prefix is expected to include its sigil. "$" alone lists the whole scalar table, and a word
// without a sigil yields nothing.
void add_special_variable_items(CompletionItems& items, const CompletionContext& context) {
  // The first character is read below, so an empty prefix has to leave here.
  if (context.prefix.empty()) return;
  // A span lets one loop serve three tables of different lengths.
  std::span<const base::GlossaryEntry> table;
  // The sigil picks the table, so special variables of another kind are never offered.
  switch (context.prefix[0]) {
  case '$': table = kScalarSpecials; break;
  case '%': table = kHashSpecials; break;
  case '@': table = kArraySpecials; break;
  default: return;
  }
  for (const base::GlossaryEntry& variable : table) {
    if (!variable.word.starts_with(context.prefix)) continue;
    // "0_" sorts ahead of the "1" that begins the rank of the document's own variables, so the
    // special ones come first after a sigil.
    CompletionItem item = prefix_item(context, variable.word, CompletionKind::Variable, "0_");
    item.detail = "special variable";
    item.documentation = std::string(variable.text);
    items.push_back(std::move(item));
  }
}

// Completes variables from the document once a sigil has been typed, limited to the kind that
// sigil stands for. It can run alongside the special variable function on the same prefix: "$"
// gets results from both.
void add_sigil_variable_items(CompletionItems& items, const CompletionContext& context,
                              const semantic::SymbolTable& table) {
  if (context.prefix.empty()) return;
  const char sigil = context.prefix[0];
  // The view covers the single local character and is used only during this call, while that
  // character is alive.
  const auto wanted = semantic::kind_for_sigil(std::string_view(&sigil, 1));
  // A first character that stands for no variable kind ends the search, so ordinary words add
  // nothing here.
  if (!wanted) return;
  // Every leading copy of the sigil is removed, not just one, so the dereference "$$ref" searches
  // for "ref" and finds the scalar $ref. The item is still built from the full prefix in the
  // context. If only sigils were typed, the remainder is empty and all names match.
  std::string_view sought = context.prefix;
  while (!sought.empty() && sought.front() == sigil) sought.remove_prefix(1);
  keyword_detail::add_variables(items, context, table, wanted, sought, true);
}

// Lets a variable be found by its name before any sigil is typed. No kind is requested, so
// scalars, arrays and hashes can all appear, and an empty prefix is accepted and offers every
// variable in reach.
void add_bare_variable_items(CompletionItems& items, const CompletionContext& context,
                             const semantic::SymbolTable& table) {
  keyword_detail::add_variables(items, context, table, std::nullopt, context.prefix, false);
}

} // namespace vandrel::ide::completion
