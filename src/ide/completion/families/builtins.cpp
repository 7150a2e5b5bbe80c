/*
 * Completes Perl's built-in functions from two static tables: a list of names that decides what
 * can be offered and in which order, and a smaller table of rows holding the texts for the better
 * described ones. A name set built by create_builtins is handed back in to add_builtin_items,
 * which walks the name list, keeps the names that are in the set and match the typed prefix, and
 * looks up a row for each. Names without a row are still offered, with generic texts. Nothing here
 * is modified after construction except the caller's item list, so the tables can be read at any
 * time without preparation.
 */
#include "ide/completion/families/builtins.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "ide/completion/item_builder.hpp"
#include "ide/completion/snippet_text.hpp"

namespace vandrel::ide::completion {

namespace {

// The master list: add_builtin_items walks it from front to back, so its order is the order in
// which items are appended, and a name absent from it is not offered even if it has a row in
// kRows. The size is spelled out and must match the entries. One entry too many fails to compile,
// but one too few compiles and leaves an empty view at the end, which create_builtins would insert
// into the set and an empty prefix would match. The file tests such as "-r" and "-R" differ only
// in case and are separate names.
constexpr std::array<std::string_view, 214> kBuiltinNames = {
    "print", "printf", "say", "sprintf", "open", "close", "read", "write", "seek", "tell", "binmode", "eof",
    "fileno", "flock", "getc", "readline", "sysread", "syswrite", "sysseek", "pipe", "chomp", "chop", "chr", "ord",
    "lc", "uc", "lcfirst", "ucfirst", "length", "substr", "index", "rindex", "split", "join", "reverse",
    "quotemeta", "push", "pop", "shift", "unshift", "splice", "grep", "map", "sort", "wantarray", "scalar", "keys",
    "values", "each", "exists", "delete", "abs", "atan2", "cos", "sin", "exp", "log", "sqrt", "int", "rand",
    "srand", "hex", "oct", "-r", "-w", "-x", "-o", "-R", "-W", "-X", "-O", "-e", "-z", "-s", "-f", "-d", "-l", "-p",
    "-S", "-b", "-c", "-t", "-u", "-g", "-k", "-T", "-B", "-M", "-A", "-C", "stat", "lstat", "rename", "unlink",
    "mkdir", "rmdir", "chdir", "chmod", "chown", "link", "symlink", "readlink", "glob", "opendir", "readdir",
    "closedir", "rewinddir", "telldir", "seekdir", "truncate", "system", "exec", "fork", "wait", "waitpid", "kill",
    "sleep", "alarm", "getpid", "getppid", "times", "time", "localtime", "gmtime", "caller", "die", "warn", "eval",
    "exit", "require", "use", "no", "import", "unimport", "bless", "ref", "tied", "untie", "pack", "unpack", "vec",
    "study", "pos", "qr", "defined", "undef", "prototype", "reset", "dump", "dbmopen", "dbmclose", "socket",
    "socketpair", "listen", "accept", "connect", "bind", "recv", "send", "shutdown", "getpeername", "getsockname",
    "getsockopt", "setsockopt", "msgctl", "msgget", "msgrcv", "msgsnd", "semctl", "semget", "semop", "shmctl",
    "shmget", "shmread", "shmwrite", "getlogin", "getpwnam", "getpwuid", "getpwent", "setpwent", "endpwent",
    "getgrnam", "getgrgid", "getgrent", "setgrent", "endgrent", "gethostbyname", "gethostbyaddr", "gethostent",
    "sethostent", "endhostent", "getnetbyname", "getnetbyaddr", "getnetent", "setnetent", "endnetent",
    "getprotobyname", "getprotobynumber", "getprotoent", "setprotoent", "endprotoent", "getservbyname",
    "getservbyport", "getservent", "setservent", "endservent", "utf8::encode", "utf8::decode", "utf8::is_utf8",
    "utf8::valid", "utf8::upgrade", "utf8::downgrade", "utf8::native_to_unicode", "utf8::unicode_to_native"};

// name, insert text, signature, description.
struct BuiltinRow {
  // All four fields have the same type, so swapping two of them in a row still compiles and simply
  // shows the wrong text. The views point at string literals and stay valid for the whole run of
  // the program.
  std::string_view name, insert_text, signature, description;
};

// Rows are found by name, so their grouping is only for the reader and does not affect the order
// of the items. The insert text follows the way the function is called: a trailing space where an
// argument usually follows, nothing extra for names such as "fork" or "time", empty slots as in
// "rename(, )", and an empty block for "grep", "map" and "sort". Only "open" uses numbered
// placeholders; there the doubled backslash is C++ escaping for "\$", a literal dollar sign in
// snippet syntax.
constexpr BuiltinRow kRows[] = {
    // input and output
    {"print", "print ", "print FILEHANDLE LIST", "Print a list to a filehandle (default: STDOUT). Returns true on success."},
    {"printf", "printf ", "printf FILEHANDLE FORMAT, LIST", "Print a formatted string to a filehandle (default: STDOUT)."},
    {"say", "say ", "say FILEHANDLE LIST", "Like print, but appends a newline. Requires 'use feature \"say\"'."},
    {"sprintf", "sprintf ", "sprintf FORMAT, LIST", "Return a string formatted like printf does."},
    {"open", "open(my $fh, '${1:<}', ${2:\\$file}) or die \"Cannot open ${2:\\$file}: $!\";",
     "open FILEHANDLE, MODE, FILENAME",
     "Open a file or pipe. Three-arg form with idiomatic error handling: open(my $fh, '<', $file) or die ..."},
    {"close", "close ", "close FILEHANDLE", "Close a filehandle. Returns true on success."},
    {"read", "read ", "read FILEHANDLE, SCALAR, LENGTH, OFFSET", "Read LENGTH characters from FILEHANDLE into SCALAR."},
    {"write", "write ", "write FILEHANDLE", "Write a formatted record to FILEHANDLE."},
    {"seek", "seek ", "seek FILEHANDLE, POSITION, WHENCE", "Set the position of FILEHANDLE for reading or writing."},
    {"tell", "tell ", "tell FILEHANDLE", "Return the current position of FILEHANDLE."},
    {"binmode", "binmode ", "binmode FILEHANDLE, LAYER", "Set the I/O layer of FILEHANDLE, such as ':raw' or ':encoding(UTF-8)'."},
    {"eof", "eof ", "eof FILEHANDLE", "Return true when the next read on FILEHANDLE would hit end of file."},
    {"fileno", "fileno ", "fileno FILEHANDLE", "Return the file descriptor of FILEHANDLE."},
    {"flock", "flock ", "flock FILEHANDLE, OPERATION", "Lock or unlock a file (LOCK_SH, LOCK_EX, LOCK_UN from Fcntl)."},
    {"getc", "getc ", "getc FILEHANDLE", "Return the next character from FILEHANDLE."},
    {"readline", "readline ", "readline EXPR", "Read the next line (or all lines in list context) from a filehandle."},
    // strings
    {"chomp", "chomp ", "chomp VARIABLE", "Remove a trailing input record separator. Returns the number removed."},
    {"chop", "chop ", "chop VARIABLE", "Remove the last character of a string. Returns it."},
    {"chr", "chr ", "chr NUMBER", "Return the character with the given code point."},
    {"ord", "ord ", "ord EXPR", "Return the code point of the first character of EXPR."},
    {"lc", "lc ", "lc EXPR", "Return EXPR in lower case."},
    {"uc", "uc ", "uc EXPR", "Return EXPR in upper case."},
    {"lcfirst", "lcfirst ", "lcfirst EXPR", "Return EXPR with its first character in lower case."},
    {"ucfirst", "ucfirst ", "ucfirst EXPR", "Return EXPR with its first character in upper case."},
    {"length", "length ", "length EXPR", "Return the length of EXPR in characters. Use bytes::length for byte count."},
    {"substr", "substr ", "substr EXPR, OFFSET, LENGTH, REPLACEMENT", "Extract or replace a part of a string."},
    {"index", "index ", "index STR, SUBSTR, POSITION", "Return the position of the first SUBSTR in STR, or -1."},
    {"rindex", "rindex ", "rindex STR, SUBSTR, POSITION", "Return the position of the last SUBSTR in STR, or -1."},
    {"split", "split ", "split /PATTERN/, EXPR, LIMIT", "Split EXPR into a list of strings at PATTERN."},
    {"join", "join ", "join EXPR, LIST", "Join the strings of LIST with EXPR between them."},
    {"reverse", "reverse ", "reverse LIST", "Reverse a list, or a string in scalar context."},
    {"quotemeta", "quotemeta ", "quotemeta EXPR", "Return EXPR with regex metacharacters backslashed."},
    // arrays and lists
    {"push", "push(@, )", "push ARRAY, LIST", "Append LIST to the end of ARRAY. Returns the new number of elements."},
    {"pop", "pop ", "pop ARRAY", "Remove and return the last element of ARRAY."},
    {"shift", "shift ", "shift ARRAY", "Remove and return the first element of ARRAY (default: @_ in a sub)."},
    {"unshift", "unshift ", "unshift ARRAY, LIST", "Prepend LIST to ARRAY. Returns the new number of elements."},
    {"splice", "splice ", "splice ARRAY, OFFSET, LENGTH, LIST", "Remove and replace elements of ARRAY."},
    {"grep", "grep { } ", "grep BLOCK LIST", "Filter LIST by evaluating BLOCK for each element ($_). Returns matching elements."},
    {"map", "map { } ", "map BLOCK LIST", "Transform LIST by evaluating BLOCK for each element ($_). Returns new list."},
    {"sort", "sort { } ", "sort BLOCK LIST", "Sort LIST. BLOCK receives $a and $b. Use <=> for numeric, cmp for string sort."},
    {"wantarray", "wantarray", "wantarray", "Return true if the current sub was called in list context."},
    {"scalar", "scalar ", "scalar EXPR", "Evaluate EXPR in scalar context, such as the element count of an array."},
    // hashes
    {"keys", "keys ", "keys HASH", "Return a list of all keys in HASH. Order is undefined unless sorted."},
    {"values", "values ", "values HASH", "Return a list of all values in HASH."},
    {"each", "each ", "each HASH", "Return the next key and value pair of HASH."},
    {"exists", "exists ", "exists EXPR", "Return true if the hash key or array element exists."},
    {"delete", "delete ", "delete EXPR", "Remove a hash key or array element. Returns the removed value."},
    // numbers
    {"abs", "abs ", "abs VALUE", "Return the absolute value of VALUE."},
    {"atan2", "atan2 ", "atan2 Y, X", "Return the arctangent of Y/X in the range -pi to pi."},
    {"cos", "cos ", "cos EXPR", "Return the cosine of EXPR (in radians)."},
    {"sin", "sin ", "sin EXPR", "Return the sine of EXPR (in radians)."},
    {"exp", "exp ", "exp EXPR", "Return e to the power of EXPR."},
    {"log", "log ", "log EXPR", "Return the natural logarithm of EXPR."},
    {"sqrt", "sqrt ", "sqrt EXPR", "Return the square root of EXPR."},
    {"int", "int ", "int EXPR", "Return the integer part of EXPR."},
    {"rand", "rand ", "rand EXPR", "Return a random fractional number from 0 up to EXPR (default: 1)."},
    {"srand", "srand ", "srand EXPR", "Seed the random number generator."},
    {"hex", "hex ", "hex EXPR", "Interpret EXPR as a hexadecimal string and return its value."},
    {"oct", "oct ", "oct EXPR", "Interpret EXPR as an octal (or 0x, 0b) string and return its value."},
    // processes
    {"system", "system ", "system LIST", "Run a command and wait for it. Returns the exit status."},
    {"exec", "exec ", "exec LIST", "Replace the current process with a command. Never returns on success."},
    {"fork", "fork", "fork", "Fork the process. Returns child PID to parent, 0 to child, undef on failure."},
    {"wait", "wait", "wait", "Wait for a child process to terminate. Returns PID of deceased child."},
    {"waitpid", "waitpid ", "waitpid PID, FLAGS", "Wait for a particular child process. Returns its PID."},
    {"kill", "kill ", "kill SIGNAL, LIST", "Send a signal to a list of processes."},
    {"sleep", "sleep ", "sleep EXPR", "Sleep for EXPR seconds. Returns the seconds slept."},
    {"alarm", "alarm ", "alarm SECONDS", "Deliver SIGALRM after SECONDS seconds."},
    {"getpid", "getpid", "getpid", "Return the process ID of the current process. Same as $$."},
    {"getppid", "getppid", "getppid", "Return the process ID of the parent process."},
    {"times", "times", "times", "Return (user, system, cuser, csystem) CPU times in seconds."},
    // date and time
    {"localtime", "localtime ", "localtime EXPR",
     "Convert a time value to local time. In list context returns (sec,min,hour,mday,mon,year,wday,yday,isdst)."},
    {"gmtime", "gmtime ", "gmtime EXPR", "Convert a time value to UTC. Same list format as localtime."},
    {"time", "time", "time", "Return the number of seconds since the system epoch (Jan 1, 1970)."},
    // miscellaneous
    {"caller", "caller ", "caller EXPR", "Return info about the calling subroutine. Returns (package,filename,line)."},
    {"die", "die ", "die LIST", "Raise an exception with LIST as its message."},
    {"warn", "warn ", "warn LIST", "Print a warning to STDERR."},
    {"eval", "eval ", "eval BLOCK", "Run BLOCK (or a string) and catch exceptions in $@."},
    {"exit", "exit ", "exit EXPR", "End the program with the exit status EXPR."},
    {"require", "require ", "require MODULE", "Load a module or file at runtime."},
    {"bless", "bless ", "bless REF, CLASSNAME", "Make REF an object of CLASSNAME. Returns the reference."},
    {"ref", "ref ", "ref EXPR", "Return the type or class of a reference, or the empty string."},
    {"tied", "tied ", "tied VARIABLE", "Return the object a tied variable is bound to."},
    {"untie", "untie ", "untie VARIABLE", "Break the binding of a tied variable."},
    {"pack", "pack ", "pack TEMPLATE, LIST", "Pack LIST into a binary string by TEMPLATE."},
    {"unpack", "unpack ", "unpack TEMPLATE, EXPR", "Unpack a binary string into a list by TEMPLATE."},
    {"vec", "vec ", "vec EXPR, OFFSET, BITS", "Treat a string as a vector of unsigned integers."},
    {"pos", "pos ", "pos SCALAR", "Return the offset where the last m//g search left off."},
    {"defined", "defined ", "defined EXPR", "Return true if EXPR has a value other than undef."},
    {"undef", "undef ", "undef EXPR", "Undefine a variable, or return the undefined value."},
    {"prototype", "prototype ", "prototype FUNCTION", "Return the prototype of a function as a string."},
    // file system
    {"stat", "stat ", "stat FILEHANDLE|EXPR", "Return the 13 status fields of a file."},
    {"lstat", "lstat ", "lstat FILEHANDLE|EXPR", "Like stat, but does not follow a symbolic link."},
    {"rename", "rename(, )", "rename OLDNAME, NEWNAME", "Rename a file. Returns true on success."},
    {"unlink", "unlink ", "unlink LIST", "Delete a list of files. Returns the number deleted."},
    {"mkdir", "mkdir(, )", "mkdir FILENAME, MODE", "Create a directory. Mode defaults to 0777."},
    {"rmdir", "rmdir ", "rmdir FILENAME", "Remove an empty directory."},
    {"chdir", "chdir ", "chdir EXPR", "Change the working directory."},
    {"chmod", "chmod(, )", "chmod MODE, LIST", "Change permissions on files in LIST."},
    {"chown", "chown(, , )", "chown UID, GID, LIST", "Change owner and group on files in LIST."},
    {"link", "link(, )", "link OLDFILE, NEWFILE", "Create a hard link NEWFILE pointing to OLDFILE."},
    {"symlink", "symlink(, )", "symlink OLDFILE, NEWFILE", "Create a symbolic link NEWFILE pointing to OLDFILE."},
    {"readlink", "readlink ", "readlink EXPR", "Return the target of a symbolic link."},
    {"glob", "glob ", "glob EXPR", "Return the file names that match a shell pattern."},
    {"opendir", "opendir(my $dh, )", "opendir DIRHANDLE, EXPR", "Open directory EXPR for reading with DIRHANDLE."},
    {"readdir", "readdir ", "readdir DIRHANDLE", "Return the next entry (or all entries) of a directory."},
    {"closedir", "closedir ", "closedir DIRHANDLE", "Close a directory handle."},
    {"truncate", "truncate(, )", "truncate FILEHANDLE|EXPR, LENGTH", "Truncate a file to LENGTH bytes."},
    // sockets
    {"socket", "socket(, , , )", "socket SOCKET, DOMAIN, TYPE, PROTOCOL",
     "Create a socket. See PF_INET, SOCK_STREAM in Socket module."},
    {"socketpair", "socketpair(, , , )", "socketpair SOCK1, SOCK2, DOMAIN, TYPE, PROTOCOL",
     "Create a pair of connected sockets."},
    {"listen", "listen(, )", "listen SOCKET, QUEUESIZE", "Set a socket to listen for incoming connections."},
    {"accept", "accept(, )", "accept NEWSOCKET, GENERICSOCKET", "Accept an incoming socket connection."},
    {"connect", "connect(, )", "connect SOCKET, NAME", "Connect a socket to a remote address."},
    {"bind", "bind(, )", "bind SOCKET, NAME", "Bind a socket to a local address."},
    {"recv", "recv(, , , )", "recv SOCKET, SCALAR, LENGTH, FLAGS", "Receive a message from a socket into SCALAR."},
    {"send", "send(, , )", "send SOCKET, MSG, FLAGS", "Send a message on a socket."},
    {"shutdown", "shutdown(, )", "shutdown SOCKET, HOW", "Shut down a socket connection (0=read, 1=write, 2=both)."},
    {"getpeername", "getpeername ", "getpeername SOCKET", "Return the packed address of the other end of a socket."},
    {"getsockname", "getsockname ", "getsockname SOCKET", "Return the packed address of this end of a socket."},
    {"getsockopt", "getsockopt(, , )", "getsockopt SOCKET, LEVEL, OPTNAME", "Return a socket option value."},
    {"setsockopt", "setsockopt(, , , )", "setsockopt SOCKET, LEVEL, OPTNAME, OPTVAL", "Set a socket option."},
    // users and groups
    {"getlogin", "getlogin", "getlogin", "Return the login name of the current user."},
    {"getpwnam", "getpwnam ", "getpwnam NAME", "Return the password entry of a user name."},
    {"getpwuid", "getpwuid ", "getpwuid UID", "Return the password entry of a user ID."},
    {"getgrnam", "getgrnam ", "getgrnam NAME", "Return the group entry of a group name."},
    {"getgrgid", "getgrgid ", "getgrgid GID", "Return the group entry of a group ID."},
    // network lookups
    {"gethostbyname", "gethostbyname ", "gethostbyname NAME", "Resolve a host name to its addresses."},
    {"gethostbyaddr", "gethostbyaddr(, )", "gethostbyaddr ADDR, ADDRTYPE", "Reverse-resolve a packed address to a hostname."},
    {"getprotobyname", "getprotobyname ", "getprotobyname NAME", "Return protocol info by name (e.g. 'tcp')."},
    {"getprotobynumber", "getprotobynumber ", "getprotobynumber NUMBER", "Return protocol info by number."},
    {"getservbyname", "getservbyname(, )", "getservbyname NAME, PROTO",
     "Return service info by name and protocol (e.g. 'http', 'tcp')."},
    {"getservbyport", "getservbyport(, )", "getservbyport PORT, PROTO", "Return service info by port number and protocol."},
    // utf8:: functions
    {"utf8::encode", "utf8::encode ", "utf8::encode SCALAR",
     "Encode SCALAR in place from Unicode to UTF-8 bytes. Clears the UTF-8 flag. Returns nothing (void)."},
    {"utf8::decode", "utf8::decode ", "utf8::decode SCALAR",
     "Decode UTF-8 bytes in SCALAR in place to characters. Returns false on malformed input."},
    {"utf8::is_utf8", "utf8::is_utf8 ", "utf8::is_utf8 SCALAR", "Return true if SCALAR has its UTF-8 flag on."},
    {"utf8::valid", "utf8::valid ", "utf8::valid SCALAR", "Return true if SCALAR holds consistent internal UTF-8."},
    {"utf8::upgrade", "utf8::upgrade ", "utf8::upgrade SCALAR", "Convert SCALAR in place to the internal UTF-8 form."},
    {"utf8::downgrade", "utf8::downgrade ", "utf8::downgrade SCALAR, FAIL_OK",
     "Convert SCALAR in place to the internal byte form. Dies on failure unless FAIL_OK."},
    {"utf8::native_to_unicode", "utf8::native_to_unicode ", "utf8::native_to_unicode CODEPOINT",
     "Convert a native code point to its Unicode value."},
    {"utf8::unicode_to_native", "utf8::unicode_to_native ", "utf8::unicode_to_native CODEPOINT",
     "Convert a Unicode code point to its native value."},
};
// Catches a row added or lost by accident; the number has to change together with the table. It
// checks only the count, not that the names are distinct or that they also appear in
// kBuiltinNames, so both need checking by hand when a row is added.
static_assert(std::size(kRows) == 139);

} // namespace

// Builds the set from kBuiltinNames alone, so it also holds the names that have no row in kRows.
// The set serves only as a membership test in add_builtin_items; it carries no texts and its own
// iteration order is not used there. Each call builds a new set, so a caller that completes
// repeatedly does better to build it once and keep it.
BuiltinNameSet create_builtins() {
  BuiltinNameSet names;
  // Makes room for the whole list up front, so that inserting the names does not have to grow the
  // table step by step.
  names.reserve(kBuiltinNames.size());
  names.insert(kBuiltinNames.begin(), kBuiltinNames.end());
  return names;
}

// Finds the texts of one built-in by its exact name: "print" has a row, while "prin" and "Print"
// have none. The insert text is returned in its raw snippet form, so for "open" it still contains
// "${1:<}". A caller that needs plain text has to reduce it, as add_builtin_items does.
std::optional<BuiltinCompletionInfo> builtin_completion_info(std::string_view name) {
  // A linear scan that stops at the first equal name, so with two rows of the same name the second
  // would never be reached. The cost is small but repeated: with an empty prefix add_builtin_items
  // runs up to 214 such scans over 139 rows.
  for (const BuiltinRow& row : kRows)
    if (row.name == name) return BuiltinCompletionInfo{row.insert_text, row.signature, row.description};
  // An ordinary result, not an error: 75 of the 214 listed names have no row, among them all the
  // file tests, "sysread" and "qr".
  return std::nullopt;
}

// Appends the matching built-ins to whatever the list already holds; it neither clears the list
// nor looks for labels that another source has added. The names argument can only narrow the
// result: leaving a name out of the set hides it, but adding one that is not in kBuiltinNames has
// no effect, because the loop goes over the table and not over the set.
void add_builtin_items(CompletionItems& items, const CompletionContext& context, const BuiltinNameSet& names) {
  // A view into the context's own string, valid here because the context is const and outlives the
  // call.
  const std::string_view prefix = context.prefix;
  // In table order so the arrival order does not depend on hashing.
  for (std::string_view name : kBuiltinNames) {
    // Both tests must pass. The prefix test is case-sensitive and accepts the full name as well,
    // and an empty prefix accepts every name in the set. For "ch" the items come out as "chomp",
    // "chop", "chr", "chdir", "chmod", "chown", which is the table order and not the alphabetical
    // one.
    if (!names.contains(name) || !name.starts_with(prefix)) continue;
    // Looked up only after the filter, so names that do not match cost no scan of kRows. For the
    // prefix "sys" this finds a row for "system" and none for "sysread", "syswrite" and "sysseek".
    const auto info = builtin_completion_info(name);
    // The common part of the item comes from the shared builder; the lines below then set the
    // texts that belong to built-ins, so they have to run after it.
    CompletionItem item = prefix_item(context, name, CompletionKind::Function, "3_");
    // Copies the text into a string that the item owns. For "-e", which has no row, the detail
    // reads "built-in function" and the documentation is the generic sentence below.
    item.detail = std::string(info ? info->signature : std::string_view("built-in function"));
    item.documentation = std::string(info ? info->description : std::string_view("Perl built-in function."));
    // A Function item's insert text goes out as plain text: the snippet form
    // of "open" is sent with its placeholders' defaults, never as "${1:<}".
    if (info) item.insert_text = reduce_snippet_to_plain_text(info->insert_text);
    // The item is moved to avoid copying its strings and must not be used after this line.
    items.push_back(std::move(item));
  }
}

} // namespace vandrel::ide::completion
