// The XS API and DBI method tables.
#include "ide/hover/xs_and_dbi.hpp"

#include <array>

namespace vandrel::ide::hover {

namespace {

// Answers documentation lookups by scanning constant tables in order, and decides whether a text
// counts as XS source. An XS name must equal its table key exactly. A DBI lookup first reads the
// receiver's spelling to choose between database and statement rows, and tries both groups when
// the spelling tells nothing. The returned views point at string literals, so they stay valid for
// the whole run, and with no changing state the calls need no order or locking.
constexpr std::array<XsApiEntry, 15> kXsApiEntries{{
    {"dXSARGS", "dXSARGS", "Declare the standard XS argument variables, including `items`."},
    {"items", "items", "Number of XS arguments available in the current call."},
    {"ST", "ST(n)", "Return the stack entry at index `n`."},
    {"SvIV", "SvIV(sv)", "Convert an SV to an IV value."},
    {"newSViv", "newSViv(iv)", "Create a new scalar value from an integer."},
    {"newSVpv", "newSVpv(pv, len)", "Create a new scalar value from a byte buffer and length."},
    {"sv_2mortal", "sv_2mortal(sv)", "Mark an SV for destruction at the end of the statement."},
    {"PUSHs", "PUSHs(sv)", "Push an SV onto Perl's return stack."},
    {"EXTEND", "EXTEND(sp, n)", "Ensure room on the Perl stack before pushing values."},
    {"XSRETURN_UNDEF", "XSRETURN_UNDEF", "Return `undef` from an XS function."},
    {"XSRETURN_YES", "XSRETURN_YES", "Return a true value from an XS function."},
    {"PL_sv_undef", "PL_sv_undef", "The global immortal `undef` scalar."},
    {"PL_sv_yes", "PL_sv_yes", "The global immortal true scalar."},
    {"PL_sv_no", "PL_sv_no", "The global immortal false scalar."},
    {"PL_na", "PL_na", "Sentinel value for APIs that take a length argument."},
}};

// One method of one handle kind. Kind and name together are the key, so a name may appear once for
// each kind with different texts.
struct DbiMethodRow {
  // True for a method of a database handle, false for one of a statement handle.
  bool database;
  std::string_view name;
  std::string_view signature;
  std::string_view description;
};

// The count is part of the type: a row added without raising it does not compile, while a count
// set too high leaves rows with empty views, which an empty method name would match.
constexpr std::array<DbiMethodRow, 27> kDbiMethodRows{{
    {true, "do", "do($statement, \\@attr?, @bind_values?)", "Execute a single SQL statement"},
    {true, "prepare", "prepare($statement, \\@attr?)", "Prepare a SQL statement for execution"},
    {true, "prepare_cached", "prepare_cached($statement, \\@attr?, $if_active?)", "Prepare and cache a SQL statement"},
    {true, "selectrow_array", "selectrow_array($statement, \\@attr?, @bind)", "Execute and return first row as list"},
    {true, "selectrow_arrayref", "selectrow_arrayref($statement, \\@attr?, @bind)", "Execute and return first row as arrayref"},
    {true, "selectrow_hashref", "selectrow_hashref($statement, \\@attr?, @bind)", "Execute and return first row as hashref"},
    {true, "selectall_arrayref", "selectall_arrayref($statement, \\@attr?, @bind)", "Execute and return all rows as arrayref"},
    {true, "selectall_hashref", "selectall_hashref($statement, $key_field, \\@attr?, @bind)", "Execute and return all rows as hashref"},
    {true, "begin_work", "begin_work()", "Begin a database transaction"},
    {true, "commit", "commit()", "Commit the current transaction"},
    {true, "rollback", "rollback()", "Rollback the current transaction"},
    {true, "disconnect", "disconnect()", "Disconnect from the database"},
    {true, "last_insert_id", "last_insert_id($catalog, $schema, $table, $field, \\@attr?)", "Get the last inserted row ID"},
    {true, "quote", "quote($value, $data_type?)", "Quote a string value for use in SQL"},
    {true, "quote_identifier", "quote_identifier($name)", "Quote an identifier for SQL"},
    {true, "ping", "ping()", "Check if the database connection is still alive"},
    {false, "bind_param", "bind_param($param_num, $bind_value, \\@attr?)", "Bind a value to a placeholder"},
    {false, "bind_param_inout", "bind_param_inout($param_num, \\$bind_value, $max_len)", "Bind an in/out parameter"},
    {false, "execute", "execute(@bind_values?)", "Execute the prepared statement"},
    {false, "fetch", "fetch()", "Fetch the next row as arrayref (alias for fetchrow_arrayref)"},
    {false, "fetchrow_array", "fetchrow_array()", "Fetch the next row as a list"},
    {false, "fetchrow_arrayref", "fetchrow_arrayref()", "Fetch the next row as an arrayref"},
    {false, "fetchrow_hashref", "fetchrow_hashref($name?)", "Fetch the next row as a hashref"},
    {false, "fetchall_arrayref", "fetchall_arrayref($slice?, $max_rows?)", "Fetch all remaining rows as arrayref"},
    {false, "fetchall_hashref", "fetchall_hashref($key_field)", "Fetch all remaining rows as hashref of hashrefs"},
    {false, "finish", "finish()", "Indicate no more rows will be fetched"},
    {false, "rows", "rows()", "Return the number of rows affected or returned"},
}};

bool xs_dbi_ends_with(std::string_view text, std::string_view suffix) {
  // The length test must come first: the subtraction is unsigned and would wrap for a text shorter
  // than the suffix, making `substr` throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Only `text` is folded, so the suffix must be given in lower case. Folding covers A to Z alone
// and does not depend on the locale.
bool xs_dbi_ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Both kind and name must agree, the name case-sensitively. The caller decides the kind, so a
// method of the other kind gives none here.
std::optional<std::pair<std::string_view, std::string_view>> dbi_row(bool database, std::string_view method) {
  for (const auto& row : kDbiMethodRows)
    if (row.database == database && row.name == method) return std::pair{row.signature, row.description};
  return std::nullopt;
}

} // namespace

std::optional<XsApiEntry> find_xs_api_entry(std::string_view name) {
  for (const auto& entry : kXsApiEntries)
    if (entry.name == name) return entry;
  return std::nullopt;
}

// The URI is tested first because it is short; the text is searched only when the extension does
// not settle the matter. `Foo.XS` passes even with an empty text.
bool source_is_xs(std::string_view text, std::string_view uri) {
  if (xs_dbi_ends_with_ci(uri, ".xs") || xs_dbi_ends_with_ci(uri, ".xsi")) return true;
  // Each marker is case-sensitive and counts anywhere in the text, comments included; the first
  // one found is enough.
  for (std::string_view marker : {"EXTERN.h", "perl.h", "XSUB.h", "MODULE =", "PACKAGE =", "PPCODE:", "CODE:", "BOOT:"})
    if (text.find(marker) != std::string_view::npos) return true;
  return false;
}

std::optional<std::pair<std::string_view, std::string_view>> get_dbi_method_documentation(std::string_view receiver,
                                                                                          std::string_view method) {
  // This test precedes the statement one, so a receiver that passes both gets database rows.
  // `$dbh` passes by its ending, `DBI->connect($dsn)` by its content.
  if ((receiver.size() >= 3 && xs_dbi_ends_with(receiver, "dbh")) || receiver.find("DBI") != std::string_view::npos ||
      receiver.find("connect") != std::string_view::npos)
    return dbi_row(true, method);
  // A recognised receiver settles the kind without fallback: `execute` on `$dbh` gives none,
  // although the statement rows hold it.
  if (receiver.size() >= 3 && xs_dbi_ends_with(receiver, "sth")) return dbi_row(false, method);
  // For a receiver such as `$self->{dbh}`, which ends in a brace, the method name alone decides.
  // No name stands in both groups of the table, so trying database rows first hides no statement
  // row.
  if (auto row = dbi_row(true, method)) return row;
  return dbi_row(false, method);
}

} // namespace vandrel::ide::hover
