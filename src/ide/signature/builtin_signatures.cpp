// The builtin signature table.
#include "ide/signature/builtin_signatures.hpp"

#include <algorithm>

namespace vandrel::ide::signature {

// Holds the parameter names of Perl's builtin functions and turns an entry into a signature with a
// display label. The lookup runs a binary search over the table, so the rows must stay in
// ascending byte order of name, without duplicates; a misplaced row could make itself or others
// unfindable. The table is built on the first call and shared by later ones through a const
// reference, while each lookup returns strings of its own. A new name shorter than 2 or longer
// than 11 bytes also needs the length check in the lookup changed.
const std::vector<BuiltinSignatureEntry>& builtin_signature_table() {
  // A function-local static is initialized once, even when several threads make the first call
  // together. An empty parameter list, as for `fork`, marks a builtin shown without arguments.
  static const std::vector<BuiltinSignatureEntry> table{
      {"abs", {"VALUE"}},
      {"accept", {"NEWSOCKET", "GENERICSOCKET"}},
      {"alarm", {"SECONDS"}},
      {"atan2", {"Y", "X"}},
      {"bind", {"SOCKET", "NAME"}},
      {"bless", {"REF", "CLASSNAME"}},
      {"caller", {"EXPR"}},
      {"chmod", {"MODE", "LIST"}},
      {"chomp", {"VARIABLE"}},
      {"chop", {"VARIABLE"}},
      {"chown", {"UID", "GID", "LIST"}},
      {"chr", {"NUMBER"}},
      {"close", {"FILEHANDLE"}},
      {"closedir", {"DIRHANDLE"}},
      {"connect", {"SOCKET", "NAME"}},
      {"cos", {"EXPR"}},
      {"crypt", {"PLAINTEXT", "SALT"}},
      {"dbmclose", {"HASH"}},
      {"dbmopen", {"HASH", "DBNAME", "MODE"}},
      {"defined", {"EXPR"}},
      {"delete", {"EXPR"}},
      {"die", {"LIST"}},
      {"do", {"EXPR"}},
      {"dump", {"LABEL"}},
      {"each", {"HASH"}},
      {"eval", {"EXPR"}},
      {"exec", {"LIST"}},
      {"exists", {"EXPR"}},
      {"exit", {"EXPR"}},
      {"exp", {"EXPR"}},
      {"fork", {}},
      {"getgrgid", {"GID"}},
      {"getgrnam", {"NAME"}},
      {"getpeername", {"SOCKET"}},
      {"getpgrp", {"PID"}},
      {"getpriority", {"WHICH", "WHO"}},
      {"getpwnam", {"NAME"}},
      {"getpwuid", {"UID"}},
      {"getsockname", {"SOCKET"}},
      {"gmtime", {"EXPR"}},
      {"goto", {"LABEL"}},
      {"grep", {"BLOCK", "LIST"}},
      {"hex", {"EXPR"}},
      {"index", {"STR", "SUBSTR", "POSITION"}},
      {"int", {"EXPR"}},
      {"join", {"EXPR", "LIST"}},
      {"keys", {"HASH"}},
      {"kill", {"SIGNAL", "LIST"}},
      {"last", {"LABEL"}},
      {"lc", {"EXPR"}},
      {"lcfirst", {"EXPR"}},
      {"length", {"EXPR"}},
      {"link", {"OLDFILE", "NEWFILE"}},
      {"listen", {"SOCKET", "QUEUESIZE"}},
      {"localtime", {"EXPR"}},
      {"lock", {"THING"}},
      {"log", {"EXPR"}},
      {"lstat", {"EXPR"}},
      {"map", {"BLOCK", "LIST"}},
      {"mkdir", {"FILENAME", "MODE"}},
      {"next", {"LABEL"}},
      {"oct", {"EXPR"}},
      {"open", {"FILEHANDLE", "MODE", "EXPR"}},
      {"opendir", {"DIRHANDLE", "EXPR"}},
      {"ord", {"EXPR"}},
      {"pack", {"TEMPLATE", "LIST"}},
      {"pop", {"ARRAY"}},
      {"print", {"LIST"}},
      {"printf", {"FORMAT", "LIST"}},
      {"prototype", {"FUNCTION"}},
      {"push", {"ARRAY", "LIST"}},
      {"quotemeta", {"EXPR"}},
      {"rand", {"EXPR"}},
      {"read", {"FILEHANDLE", "SCALAR", "LENGTH", "OFFSET"}},
      {"readdir", {"DIRHANDLE"}},
      {"readlink", {"EXPR"}},
      {"recv", {"SOCKET", "SCALAR", "LENGTH", "FLAGS"}},
      {"redo", {"LABEL"}},
      {"ref", {"EXPR"}},
      {"rename", {"OLDNAME", "NEWNAME"}},
      {"require", {"EXPR"}},
      {"return", {"LIST"}},
      {"reverse", {"LIST"}},
      {"rindex", {"STR", "SUBSTR", "POSITION"}},
      {"rmdir", {"FILENAME"}},
      {"scalar", {"EXPR"}},
      {"seek", {"FILEHANDLE", "POSITION", "WHENCE"}},
      {"select", {"FILEHANDLE"}},
      {"send", {"SOCKET", "MSG", "FLAGS", "TO"}},
      {"setpgrp", {"PID", "PGRP"}},
      {"setpriority", {"WHICH", "WHO", "PRIORITY"}},
      {"shift", {"ARRAY"}},
      {"shutdown", {"SOCKET", "HOW"}},
      {"sin", {"EXPR"}},
      {"sleep", {"EXPR"}},
      {"socket", {"SOCKET", "DOMAIN", "TYPE", "PROTOCOL"}},
      {"sort", {"BLOCK", "LIST"}},
      {"splice", {"ARRAY", "OFFSET", "LENGTH", "LIST"}},
      {"split", {"/PATTERN/", "EXPR", "LIMIT"}},
      {"sprintf", {"FORMAT", "LIST"}},
      {"sqrt", {"EXPR"}},
      {"srand", {"EXPR"}},
      {"stat", {"EXPR"}},
      {"substr", {"EXPR", "OFFSET", "LENGTH", "REPLACEMENT"}},
      {"symlink", {"OLDFILE", "NEWFILE"}},
      {"syscall", {"NUMBER", "LIST"}},
      {"system", {"LIST"}},
      {"tan", {"EXPR"}},
      {"tell", {"FILEHANDLE"}},
      {"tie", {"VARIABLE", "CLASSNAME", "LIST"}},
      {"tied", {"VARIABLE"}},
      {"time", {}},
      {"times", {}},
      {"truncate", {"FILEHANDLE", "LENGTH"}},
      {"uc", {"EXPR"}},
      {"ucfirst", {"EXPR"}},
      {"undef", {"EXPR"}},
      {"unlink", {"LIST"}},
      {"unpack", {"TEMPLATE", "EXPR"}},
      {"unshift", {"ARRAY", "LIST"}},
      {"untie", {"VARIABLE"}},
      {"values", {"HASH"}},
      {"vec", {"EXPR", "OFFSET", "BITS"}},
      {"wait", {}},
      {"waitpid", {"PID", "FLAGS"}},
      {"warn", {"LIST"}},
      {"write", {"FILEHANDLE"}},
  };
  return table;
}

// Finds the row by exact, case-sensitive name and builds the label and the parameter list from it
// in one pass. A name that has no row gives no signature, and so does one with a sigil or a
// package prefix, since the name is not normalized.
std::optional<BuiltinSignature> get_builtin_function_signature(std::string_view name) {
  // These bounds are the shortest and longest names in the table: `do`, `lc` and `uc` have 2
  // bytes, `getpeername` and `setpriority` have 11. Other lengths cannot match, so the search is
  // skipped.
  if (name.size() < 2 || name.size() > 11) return std::nullopt;
  const auto& table = builtin_signature_table();
  // Gives the first row whose name is not less than the one asked for. The comparison must use the
  // same order as the rows.
  const auto it = std::lower_bound(table.begin(), table.end(), name,
                                   [](const BuiltinSignatureEntry& e, std::string_view n) { return e.name < n; });
  // The search lands on a neighbour when the name is absent: `foo` stops at `fork`. The equality
  // test rejects that, and the end test must come first because a name beyond `write` has no row
  // to read.
  if (it == table.end() || it->name != name) return std::nullopt;
  BuiltinSignature out;
  out.label = std::string(it->name);
  // BLOCK LIST reads as Perl writes it, without a comma.
  const bool block_list = it->parameters.size() == 2 && it->parameters[0] == "BLOCK";
  // The first parameter follows the name after a space, later ones after a comma: `atan2` gives
  // `atan2 Y, X`, while `grep` gives `grep BLOCK LIST`. With no parameters the loop does not run,
  // and the label is the bare name, as in `time`.
  for (std::size_t i = 0; i < it->parameters.size(); ++i) {
    out.label += i == 0 ? " " : block_list ? " " : ", ";
    out.label += it->parameters[i];
    // Each parameter is stored with the same text and in the same order as in the label, so a
    // parameter's index matches its position there.
    out.parameters.emplace_back(it->parameters[i]);
  }
  return out;
}

} // namespace vandrel::ide::signature
