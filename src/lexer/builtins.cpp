// The builtin name set (a compile-time hash index over a sorted constant
// table) and the builtin signature table (built once on first use; magic
// statics make the first build thread-safe, readers never lock afterwards).
#include "lexer/builtins.hpp"

#include "base/word_set.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vandrel::lexer {
namespace {

// ---- Builtin name set ----

// Byte order. Named unary file tests, core functions and the few qualified
// names that behave like builtins.
constexpr std::array<std::string_view, kBuiltinNameCount> kNames = {
    "-A", "-B", "-C", "-M", "-O", "-R", "-S", "-T", "-W", "-X", "-b", "-c", "-d", "-e", "-f",
    "-g", "-k", "-l", "-o", "-p", "-r", "-s", "-t", "-u", "-w", "-x", "-z",
    "DynaLoader::bootstrap", "XSLoader::load", "abs", "accept", "alarm", "atan2", "bind",
    "binmode", "bless", "bootstrap", "caller", "chdir", "chmod", "chomp", "chop", "chown",
    "chr", "chroot", "close", "closedir", "connect", "cos", "crypt", "dbmclose", "dbmopen",
    "defined", "delete", "die", "do", "dump", "each", "endgrent", "endhostent", "endnetent",
    "endprotoent", "endpwent", "endservent", "eof", "eval", "exec", "exists", "exit", "exp",
    "fc", "fcntl", "fileno", "flock", "fork", "formline", "getc", "getegid", "geteuid",
    "getgid", "getgrent", "getgrgid", "getgrnam", "getgroups", "gethostbyaddr",
    "gethostbyname", "gethostent", "getlogin", "getnetbyaddr", "getnetbyname", "getnetent",
    "getpeername", "getpgrp", "getppid", "getpriority", "getprotobyname", "getprotobynumber",
    "getprotoent", "getpwent", "getpwnam", "getpwuid", "getservbyname", "getservbyport",
    "getservent", "getsockname", "getsockopt", "getuid", "glob", "gmtime", "goto", "grep",
    "hex", "index", "int", "ioctl", "join", "keys", "kill", "last", "lc", "lcfirst", "length",
    "link", "listen", "local", "localtime", "lock", "log", "lstat", "map", "mkdir", "msgctl",
    "msgget", "msgrcv", "msgsnd", "my", "next", "oct", "open", "opendir", "ord", "our", "pack",
    "pipe", "pop", "pos", "print", "printf", "prototype", "push", "quotemeta", "rand", "read",
    "readdir", "readline", "readlink", "readpipe", "recv", "redo", "ref", "rename", "require",
    "reset", "return", "reverse", "rewinddir", "rindex", "rmdir", "say", "scalar", "seek",
    "seekdir", "select", "semctl", "semget", "semop", "send", "setegid", "seteuid", "setgid",
    "setgrent", "setgroups", "sethostent", "setnetent", "setpgrp", "setpriority",
    "setprotoent", "setpwent", "setservent", "setsockopt", "setuid", "shift", "shmctl",
    "shmget", "shmread", "shmwrite", "shutdown", "sin", "sleep", "sockatmark", "socket",
    "socketpair", "sort", "splice", "split", "sprintf", "sqrt", "srand", "stat", "state",
    "study", "substr", "symlink", "syscall", "sysopen", "sysread", "sysseek", "system",
    "syswrite", "tell", "telldir", "tie", "tied", "time", "times", "truncate", "uc", "ucfirst",
    "umask", "undef", "unlink", "unpack", "unshift", "untie", "use", "utf8::decode",
    "utf8::downgrade", "utf8::encode", "utf8::is_utf8", "utf8::native_to_unicode",
    "utf8::unicode_to_native", "utf8::upgrade", "utf8::valid", "utime", "values", "vec",
    "wait", "waitpid", "wantarray", "warn", "write",
};

// Compares each name with the one before it, so sorted order and uniqueness fall out of one pass:
// a duplicate pair is not strictly less and ends it with false. string_view compares bytes as
// unsigned values, so "-X" comes before "-b" (0x58 against 0x62), "-z" before
// "DynaLoader::bootstrap" (0x2D against 0x44), and a prefix before its longer form, as with "lc"
// and "lcfirst". Being constexpr, it can run inside the static_assert below and costs nothing at
// run time.
constexpr bool names_strictly_sorted() {
  // Starts at 1 because the body looks back at i - 1; from 0 that unsigned index would wrap
  // around. For the 251 names this makes 250 comparisons.
  for (std::size_t i = 1; i < kNames.size(); ++i) {
    // Written as "not less" rather than "greater" so that equal neighbours are rejected too.
    // Checking neighbours is enough, because less-than is transitive: if each adjacent pair is in
    // order, no two names further apart can be equal or swapped.
    if (!(kNames[i - 1] < kNames[i])) return false;
  }
  return true;
}
// Also catches a count that is too high. If a name is removed but kBuiltinNameCount is not
// lowered, the array's last element becomes an empty view, which is not greater than "write", and
// the build stops here. Too many names for the count is already an error in the array's
// initializer. A new name therefore needs its place in byte order, where capitals and "-" come
// before lower-case letters, and a matching change of the constant in the header.
static_assert(names_strictly_sorted(), "builtin names must be sorted and unique");

// Open-addressed index over the names, built at compile time: a lookup
// hashes the length and two bytes and compares at most a few candidates.
constexpr base::WordIndex<kNames.size()> kNameIndex([](std::size_t i) { return kNames[i]; });


// ---- Builtin signature table ----

// One row per builtin: its calling forms separated by line feeds, and its description.
struct RawSignature {
  // Becomes the key in the signature table, so it must be unique among the rows and spelled
  // exactly as callers will look it up, including any qualifier, as in "utf8::decode". It need not
  // be in kNames: "package", "format" and "getpid" have a row here but are not in the name set,
  // while "my", "crypt" and "utime" are in the name set and have no row.
  std::string_view name;
  // Split at each line feed by build_signature_table, which keeps the order written here. The line
  // feed is a separator and not a terminator: "chomp VARIABLE\nchomp LIST\nchomp" holds two and
  // yields three forms, and one more at the end would add an empty fourth form. Where a row
  // spreads this text over several literals, the language joins them, so each piece but the last
  // has to carry its own line feed.
  std::string_view forms;
  // Copied into the table as one view and never split. Long texts are written as adjacent literals
  // that join without a gap, so a piece that stops between two words must end with a space, as
  // "the current " does in the row for bless.
  std::string_view description;
};

// Shared by the 27 file test rows, from "-A" to "-z", so their wording changes in one place. It is
// a view of a literal, like the texts written directly in the rows, so it stays valid after the
// table has been built from it.
constexpr std::string_view kFileTestDescription = "File test operator";

// The source data for the signature table, laid out at compile time. The array takes its size from
// the rows, and the assertion after it ties that size to the header. The rows run in byte order of
// their names, but nothing depends on this: they end up in an unordered map, and lookups go by
// hash. What matters is that names do not repeat, since the map keeps a single entry for each
// name.
constexpr RawSignature kSignatureRows[] = {
    {"-A", "-A FILE\n-A", kFileTestDescription},
    {"-B", "-B FILE\n-B", kFileTestDescription},
    {"-C", "-C FILE\n-C", kFileTestDescription},
    {"-M", "-M FILE\n-M", kFileTestDescription},
    {"-O", "-O FILE\n-O", kFileTestDescription},
    {"-R", "-R FILE\n-R", kFileTestDescription},
    {"-S", "-S FILE\n-S", kFileTestDescription},
    {"-T", "-T FILE\n-T", kFileTestDescription},
    {"-W", "-W FILE\n-W", kFileTestDescription},
    {"-X", "-X FILE\n-X", kFileTestDescription},
    {"-b", "-b FILE\n-b", kFileTestDescription},
    {"-c", "-c FILE\n-c", kFileTestDescription},
    {"-d", "-d FILE\n-d", kFileTestDescription},
    {"-e", "-e FILE\n-e", kFileTestDescription},
    {"-f", "-f FILE\n-f", kFileTestDescription},
    {"-g", "-g FILE\n-g", kFileTestDescription},
    {"-k", "-k FILE\n-k", kFileTestDescription},
    {"-l", "-l FILE\n-l", kFileTestDescription},
    {"-o", "-o FILE\n-o", kFileTestDescription},
    {"-p", "-p FILE\n-p", kFileTestDescription},
    {"-r", "-r FILE\n-r", kFileTestDescription},
    {"-s", "-s FILE\n-s", kFileTestDescription},
    {"-t", "-t FILE\n-t", kFileTestDescription},
    {"-u", "-u FILE\n-u", kFileTestDescription},
    {"-w", "-w FILE\n-w", kFileTestDescription},
    {"-x", "-x FILE\n-x", kFileTestDescription},
    {"-z", "-z FILE\n-z", kFileTestDescription},
    {"DynaLoader::bootstrap", "DynaLoader::bootstrap MODULE",
     "Bootstraps an XS extension via DynaLoader"},
    {"XSLoader::load", "XSLoader::load MODULE, VERSION\nXSLoader::load MODULE",
     "Loads the compiled XS part of a module"},
    {"abs", "abs VALUE\nabs", "Returns the absolute value of a number"},
    {"accept", "accept NEWSOCKET, GENERICSOCKET",
     "Accepts an incoming connection on a listening socket"},
    {"alarm", "alarm SECONDS\nalarm", "Schedules a SIGALRM signal after a number of seconds"},
    {"atan2", "atan2 Y, X", "Returns the arctangent of Y/X in the range -PI to PI"},
    {"bind", "bind SOCKET, NAME", "Binds a network address to a socket"},
    {"binmode", "binmode FILEHANDLE, LAYER\nbinmode FILEHANDLE",
     "Sets binary mode or I/O layers on a filehandle"},
    {"bless", "bless REF, CLASSNAME\nbless REF",
     "Turns a reference into an object of a class. Without CLASSNAME the current "
     "package is used. See perldoc -f bless"},
    {"bootstrap", "bootstrap MODULE, VERSION", "Bootstraps an XS extension via DynaLoader"},
    {"caller", "caller EXPR\ncaller",
     "Returns information about the current subroutine call stack"},
    {"chdir", "chdir EXPR\nchdir", "Changes the working directory"},
    {"chmod", "chmod LIST", "Changes the permissions of a list of files"},
    {"chomp", "chomp VARIABLE\nchomp LIST\nchomp", "Removes a trailing line ending from strings"},
    {"chop", "chop VARIABLE\nchop LIST\nchop", "Removes the last character from strings"},
    {"chown", "chown LIST", "Changes the owner and group of a list of files"},
    {"chr", "chr NUMBER\nchr", "Returns the character with the given code point"},
    {"chroot", "chroot FILENAME\nchroot", "Changes the root directory of the process"},
    {"close", "close FILEHANDLE\nclose", "Closes a filehandle"},
    {"closedir", "closedir DIRHANDLE", "Closes a directory handle"},
    {"connect", "connect SOCKET, NAME", "Connects a socket to a remote address"},
    {"cos", "cos EXPR\ncos", "Returns the cosine of an angle in radians"},
    {"dbmclose", "dbmclose HASH", "Breaks the binding between a DBM file and a hash"},
    {"dbmopen", "dbmopen HASH, DBNAME, MASK", "Binds a DBM file to a hash"},
    {"defined", "defined EXPR\ndefined",
     "Tests whether a value, variable or subroutine is defined"},
    {"delete", "delete EXPR", "Deletes elements from a hash or array"},
    {"die", "die LIST\ndie",
     "Raises an exception. Prefer Carp::croak in modules. Exception lands in $@ after eval"},
    {"do", "do BLOCK\ndo EXPR", "Runs a block and returns its last value, or runs a Perl file"},
    {"dump", "dump LABEL\ndump EXPR\ndump", "Makes an immediate core dump"},
    {"each", "each HASH\neach ARRAY", "Returns the next key and value of a hash or array"},
    {"endgrent", "endgrent", "Closes the group database"},
    {"endhostent", "endhostent", "Closes the hosts database"},
    {"endnetent", "endnetent", "Closes the networks database"},
    {"endprotoent", "endprotoent", "Closes the protocols database"},
    {"endpwent", "endpwent", "Closes the password database"},
    {"endservent", "endservent", "Closes the services database"},
    {"eof", "eof FILEHANDLE\neof", "Tests whether the next read on a filehandle hits end of file"},
    {"eval", "eval BLOCK\neval EXPR\neval",
     "Evaluates code and traps exceptions. The error lands in $@. See perldoc -f eval"},
    {"exec", "exec LIST\nexec PROGRAM LIST", "Replaces the current process with another program"},
    {"exists", "exists EXPR", "Tests whether a hash key, array element or subroutine exists"},
    {"exit", "exit EXPR\nexit", "Ends the program with a status code"},
    {"exp", "exp EXPR\nexp", "Returns e raised to a power"},
    {"fcntl", "fcntl FILEHANDLE, FUNCTION, SCALAR", "Performs a file control operation"},
    {"fileno", "fileno FILEHANDLE", "Returns the file descriptor of a filehandle"},
    {"flock", "flock FILEHANDLE, OPERATION", "Locks or unlocks a file"},
    {"fork", "fork", "Creates a child process"},
    {"format", "format NAME =", "Declares format"},
    {"formline", "formline PICTURE, LIST", "Formats a list of values into the accumulator $^A"},
    {"getc", "getc FILEHANDLE\ngetc", "Reads one character from a filehandle"},
    {"getegid", "getegid", "Returns the effective group id"},
    {"geteuid", "geteuid", "Returns the effective user id"},
    {"getgid", "getgid", "Returns the real group id"},
    {"getgrent", "getgrent", "Returns the next entry of the group database"},
    {"getgrgid", "getgrgid GID", "Looks up a group by id"},
    {"getgrnam", "getgrnam NAME", "Looks up a group by name"},
    {"getgroups", "getgroups", "Returns the supplementary group ids of the process"},
    {"gethostbyaddr", "gethostbyaddr ADDR, ADDRTYPE", "Looks up a host by address"},
    {"gethostbyname", "gethostbyname NAME", "Looks up a host by name"},
    {"gethostent", "gethostent", "Returns the next entry of the hosts database"},
    {"getlogin", "getlogin", "Returns the login name of the current user"},
    {"getnetbyaddr", "getnetbyaddr ADDR, ADDRTYPE", "Looks up a network by address"},
    {"getnetbyname", "getnetbyname NAME", "Looks up a network by name"},
    {"getnetent", "getnetent", "Returns the next entry of the networks database"},
    {"getpeername", "getpeername SOCKET",
     "Returns the address of the other end of a socket connection"},
    {"getpgrp", "getpgrp PID", "Returns the process group of a process"},
    {"getpid", "getpid", "Returns the process id"},
    {"getppid", "getppid", "Returns the parent process id"},
    {"getpriority", "getpriority WHICH, WHO",
     "Returns the scheduling priority of a process, process group or user"},
    {"getprotobyname", "getprotobyname NAME", "Looks up a protocol by name"},
    {"getprotobynumber", "getprotobynumber NUMBER", "Looks up a protocol by number"},
    {"getprotoent", "getprotoent", "Returns the next entry of the protocols database"},
    {"getpwent", "getpwent", "Returns the next entry of the password database"},
    {"getpwnam", "getpwnam NAME", "Looks up a user by login name"},
    {"getpwuid", "getpwuid UID", "Looks up a user by id"},
    {"getservbyname", "getservbyname NAME, PROTO", "Looks up a network service by name"},
    {"getservbyport", "getservbyport PORT, PROTO", "Looks up a network service by port"},
    {"getservent", "getservent", "Returns the next entry of the services database"},
    {"getsockname", "getsockname SOCKET", "Returns the local address of a socket"},
    {"getsockopt", "getsockopt SOCKET, LEVEL, OPTNAME", "Reads a socket option"},
    {"getuid", "getuid", "Returns the real user id"},
    {"glob", "glob EXPR\nglob", "Expands file name wildcards"},
    {"gmtime", "gmtime EXPR\ngmtime", "Converts a time to broken-down UTC time"},
    {"goto", "goto LABEL\ngoto EXPR\ngoto &NAME", "Goes to label or subroutine"},
    {"grep", "grep BLOCK LIST\ngrep EXPR, LIST", "Filters a list by a condition"},
    {"hex", "hex EXPR\nhex", "Converts a hexadecimal string to a number"},
    {"import", "import MODULE LIST\nimport MODULE",
     "Imports symbols from a module into the calling package"},
    {"index", "index STR, SUBSTR, POSITION\nindex STR, SUBSTR",
     "Finds the first position of a substring"},
    {"int", "int EXPR\nint", "Returns the integer part of a number"},
    {"ioctl", "ioctl FILEHANDLE, FUNCTION, SCALAR", "Performs a device control operation"},
    {"join", "join EXPR, LIST", "Joins a list into a string with a separator"},
    {"keys", "keys HASH\nkeys ARRAY", "Returns the keys of a hash or the indices of an array"},
    {"kill", "kill SIGNAL, LIST\nkill SIGNAL", "Sends a signal to a list of processes"},
    {"last", "last LABEL\nlast EXPR\nlast", "Exits a loop"},
    {"lc", "lc EXPR\nlc", "Returns a lower-case copy of a string"},
    {"lcfirst", "lcfirst EXPR\nlcfirst", "Returns a string with its first character in lower case"},
    {"length", "length EXPR\nlength", "Returns the number of characters in a string"},
    {"link", "link OLDFILE, NEWFILE", "Creates a hard link"},
    {"listen", "listen SOCKET, QUEUESIZE", "Listens for connections on a socket"},
    {"localtime", "localtime EXPR\nlocaltime", "Converts a time to broken-down local time"},
    {"lock", "lock THING", "Locks a shared variable or subroutine"},
    {"log", "log EXPR\nlog", "Returns the natural logarithm of a number"},
    {"lstat", "lstat FILEHANDLE\nlstat EXPR\nlstat DIRHANDLE\nlstat",
     "Returns file status without following a symbolic link"},
    {"map", "map BLOCK LIST\nmap EXPR, LIST", "Transforms each element of a list"},
    {"mkdir", "mkdir FILENAME, MODE\nmkdir FILENAME\nmkdir", "Creates a directory"},
    {"next", "next LABEL\nnext EXPR\nnext", "Starts the next iteration of a loop"},
    {"no", "no MODULE VERSION LIST\nno MODULE VERSION\nno MODULE LIST\nno MODULE\nno VERSION",
     "Unimports module"},
    {"oct", "oct EXPR\noct", "Converts an octal, hexadecimal or binary string to a number"},
    {"open", "open FILEHANDLE, MODE, FILENAME\nopen FILEHANDLE, EXPR\nopen FILEHANDLE",
     "Opens a file"},
    {"opendir", "opendir DIRHANDLE, EXPR", "Opens a directory"},
    {"ord", "ord EXPR\nord", "Returns the code point of the first character of a string"},
    {"pack", "pack TEMPLATE, LIST",
     "Packs a list of values into a binary string. See perldoc -f pack"},
    {"package",
     "package NAMESPACE VERSION BLOCK\n"
     "package NAMESPACE VERSION\n"
     "package NAMESPACE BLOCK\n"
     "package NAMESPACE",
     "Declares package"},
    {"pipe", "pipe READHANDLE, WRITEHANDLE", "Opens a pair of connected pipe handles"},
    {"pop", "pop ARRAY\npop", "Removes and returns the last element of an array"},
    {"pos", "pos SCALAR\npos", "Returns or sets the offset where the last global match ended"},
    {"print", "print FILEHANDLE LIST\nprint FILEHANDLE\nprint LIST\nprint",
     "Prints a string or list of strings to a filehandle"},
    {"printf", "printf FILEHANDLE FORMAT, LIST\nprintf FORMAT, LIST", "Prints a formatted string"},
    {"prototype", "prototype FUNCTION\nprototype", "Returns the prototype of a subroutine"},
    {"push", "push ARRAY, LIST", "Appends values to the end of an array"},
    {"quotemeta", "quotemeta EXPR\nquotemeta", "Escapes regular expression metacharacters"},
    {"rand", "rand EXPR\nrand", "Returns a random fractional number below a limit"},
    {"read", "read FILEHANDLE, SCALAR, LENGTH, OFFSET\nread FILEHANDLE, SCALAR, LENGTH",
     "Reads a number of characters from a filehandle"},
    {"readdir", "readdir DIRHANDLE", "Reads entries from a directory handle"},
    {"readline", "readline EXPR\nreadline", "Reads a line from a filehandle"},
    {"readlink", "readlink EXPR\nreadlink", "Returns the target of a symbolic link"},
    {"readpipe", "readpipe EXPR\nreadpipe", "Runs a command and returns its output"},
    {"recv", "recv SOCKET, SCALAR, LENGTH, FLAGS", "Receives a message on a socket"},
    {"redo", "redo LABEL\nredo EXPR\nredo", "Restarts the current loop iteration"},
    {"ref", "ref EXPR\nref", "Returns the type of a reference"},
    {"rename", "rename OLDNAME, NEWNAME", "Renames a file"},
    {"require", "require VERSION\nrequire EXPR\nrequire",
     "Loads a module or file at run time, or demands a Perl version"},
    {"reset", "reset EXPR\nreset", "Resets variables or one-time pattern searches"},
    {"return", "return EXPR\nreturn", "Returns from a subroutine"},
    {"reverse", "reverse LIST", "Reverses a list, or a string in scalar context"},
    {"rewinddir", "rewinddir DIRHANDLE", "Moves a directory handle back to the first entry"},
    {"rindex", "rindex STR, SUBSTR, POSITION\nrindex STR, SUBSTR",
     "Finds the last position of a substring"},
    {"rmdir", "rmdir FILENAME\nrmdir", "Removes an empty directory"},
    {"say", "say FILEHANDLE LIST\nsay FILEHANDLE\nsay LIST\nsay",
     "Prints a list followed by a newline"},
    {"scalar", "scalar EXPR", "Evaluates an expression in scalar context"},
    {"seek", "seek FILEHANDLE, POSITION, WHENCE",
     "Moves the read and write position of a filehandle"},
    {"seekdir", "seekdir DIRHANDLE, POS", "Moves the position of a directory handle"},
    {"select", "select FILEHANDLE\nselect RBITS, WBITS, EBITS, TIMEOUT\nselect",
     "Sets the default output filehandle, or waits for file descriptors to become "
     "ready. See perldoc -f select"},
    {"send", "send SOCKET, MSG, FLAGS, TO\nsend SOCKET, MSG, FLAGS", "Sends a message on a socket"},
    {"setegid", "setegid EGID", "Sets the effective group id"},
    {"seteuid", "seteuid EUID", "Sets the effective user id"},
    {"setgid", "setgid GID", "Sets the real group id"},
    {"setgrent", "setgrent", "Rewinds the group database"},
    {"setgroups", "setgroups LIST", "Sets the supplementary group ids of the process"},
    {"sethostent", "sethostent STAYOPEN", "Opens and rewinds the hosts database"},
    {"setnetent", "setnetent STAYOPEN", "Opens and rewinds the networks database"},
    {"setpgrp", "setpgrp PID, PGRP", "Sets the process group of a process"},
    {"setpriority", "setpriority WHICH, WHO, PRIORITY",
     "Sets the scheduling priority of a process, process group or user"},
    {"setprotoent", "setprotoent STAYOPEN", "Opens and rewinds the protocols database"},
    {"setpwent", "setpwent", "Rewinds the password database"},
    {"setservent", "setservent STAYOPEN", "Opens and rewinds the services database"},
    {"setsockopt", "setsockopt SOCKET, LEVEL, OPTNAME, OPTVAL", "Sets a socket option"},
    {"setuid", "setuid UID", "Sets the real user id"},
    {"shift", "shift ARRAY\nshift", "Removes and returns the first element of an array"},
    {"shutdown", "shutdown SOCKET, HOW",
     "Shuts down one or both directions of a socket connection"},
    {"sin", "sin EXPR\nsin", "Returns the sine of an angle in radians"},
    {"sleep", "sleep EXPR\nsleep", "Sleeps for a number of seconds"},
    {"sockatmark", "sockatmark SOCKET", "Tests whether a socket is at the out-of-band mark"},
    {"socket", "socket SOCKET, DOMAIN, TYPE, PROTOCOL",
     "Creates a socket. Returns true on success or undef on failure. See perldoc -f socket"},
    {"socketpair", "socketpair SOCKET1, SOCKET2, DOMAIN, TYPE, PROTOCOL",
     "Creates a pair of connected sockets"},
    {"sort", "sort BLOCK LIST\nsort SUBNAME LIST\nsort LIST", "Sorts a list"},
    {"splice",
     "splice ARRAY, OFFSET, LENGTH, LIST\n"
     "splice ARRAY, OFFSET, LENGTH\n"
     "splice ARRAY, OFFSET\n"
     "splice ARRAY",
     "Removes or replaces elements of an array"},
    {"split", "split /PATTERN/, EXPR, LIMIT\nsplit /PATTERN/, EXPR\nsplit /PATTERN/\nsplit",
     "Splits string into list"},
    {"sprintf", "sprintf FORMAT, LIST", "Returns a formatted string. See perldoc -f sprintf"},
    {"sqrt", "sqrt EXPR\nsqrt", "Returns the square root of a number"},
    {"srand", "srand EXPR\nsrand", "Seeds the random number generator"},
    {"stat", "stat FILEHANDLE\nstat EXPR\nstat DIRHANDLE\nstat", "Returns file status"},
    {"study", "study SCALAR\nstudy", "Hints that a string will be matched many times"},
    {"substr",
     "substr EXPR, OFFSET, LENGTH, REPLACEMENT\n"
     "substr EXPR, OFFSET, LENGTH\n"
     "substr EXPR, OFFSET",
     "Extracts or replaces part of a string"},
    {"symlink", "symlink OLDFILE, NEWFILE", "Creates a symbolic link"},
    {"syscall", "syscall NUMBER, LIST", "Makes a system call by number"},
    {"sysopen", "sysopen FILEHANDLE, FILENAME, MODE, PERMS\nsysopen FILEHANDLE, FILENAME, MODE",
     "Opens a file with the system's open flags. See perldoc -f sysopen"},
    {"sysread", "sysread FILEHANDLE, SCALAR, LENGTH, OFFSET\nsysread FILEHANDLE, SCALAR, LENGTH",
     "Reads bytes from a filehandle, bypassing buffered I/O"},
    {"system", "system LIST\nsystem PROGRAM LIST", "Executes system command"},
    {"syswrite",
     "syswrite FILEHANDLE, SCALAR, LENGTH, OFFSET\n"
     "syswrite FILEHANDLE, SCALAR, LENGTH\n"
     "syswrite FILEHANDLE, SCALAR",
     "Writes bytes to a filehandle, bypassing buffered I/O"},
    {"tell", "tell FILEHANDLE\ntell", "Returns the position of a filehandle"},
    {"telldir", "telldir DIRHANDLE", "Returns the position of a directory handle"},
    {"tie", "tie VARIABLE, CLASSNAME, LIST", "Binds a variable to a class that implements it"},
    {"tied", "tied VARIABLE", "Returns the object a variable is tied to"},
    {"time", "time", "Returns the number of seconds since the epoch"},
    {"times", "times", "Returns the user and system times of the process and its children"},
    {"truncate", "truncate FILEHANDLE, LENGTH\ntruncate EXPR, LENGTH",
     "Truncates a file to a length"},
    {"uc", "uc EXPR\nuc", "Returns an upper-case copy of a string"},
    {"ucfirst", "ucfirst EXPR\nucfirst", "Returns a string with its first character in upper case"},
    {"umask", "umask EXPR\numask", "Sets or returns the file creation mask"},
    {"undef", "undef EXPR\nundef", "Undefines a variable, or returns the undefined value"},
    {"unimport", "unimport MODULE LIST\nunimport MODULE", "Removes symbols that a module imported"},
    {"unlink", "unlink LIST\nunlink", "Deletes a list of files"},
    {"unpack", "unpack TEMPLATE, EXPR\nunpack TEMPLATE",
     "Unpacks a binary string into a list of values. See perldoc -f unpack"},
    {"unshift", "unshift ARRAY, LIST", "Prepends values to the start of an array"},
    {"untie", "untie VARIABLE", "Breaks the binding of a tied variable"},
    {"use", "use MODULE VERSION LIST\nuse MODULE VERSION\nuse MODULE LIST\nuse MODULE\nuse VERSION",
     "Imports module"},
    {"utf8::decode", "utf8::decode SCALAR",
     "Decodes the UTF-8 octets of SCALAR in place into characters; returns false if "
     "they are not valid UTF-8 (see perldoc utf8)"},
    {"utf8::downgrade", "utf8::downgrade SCALAR, FAIL_OK\nutf8::downgrade SCALAR",
     "Attempts to convert SCALAR in-place out of Perl's internal UTF-8 encoding; "
     "clears the UTF-8 flag. Fails if any character is above U+00FF; croaks unless "
     "FAIL_OK is true, in which case a false value is returned (see perldoc utf8)"},
    {"utf8::encode", "utf8::encode SCALAR",
     "Encodes the characters of SCALAR in place into UTF-8 octets and clears the "
     "UTF-8 flag (see perldoc utf8)"},
    {"utf8::is_utf8", "utf8::is_utf8 SCALAR",
     "Tests whether SCALAR has Perl's internal UTF-8 flag set (see perldoc utf8)"},
    {"utf8::native_to_unicode", "utf8::native_to_unicode CODEPOINT",
     "Converts a code point of the platform's native character set to Unicode (see perldoc utf8)"},
    {"utf8::unicode_to_native", "utf8::unicode_to_native CODEPOINT",
     "Converts a Unicode code point to the platform's native character set (see perldoc utf8)"},
    {"utf8::upgrade", "utf8::upgrade SCALAR",
     "Converts SCALAR in-place to Perl's internal UTF-8 encoding; sets the UTF-8 flag "
     "and returns the number of octets (see perldoc utf8)"},
    {"utf8::valid", "utf8::valid SCALAR",
     "Tests whether the internal encoding of SCALAR is consistent (see perldoc utf8)"},
    {"values", "values HASH\nvalues ARRAY", "Returns the values of a hash or array"},
    {"vec", "vec EXPR, OFFSET, BITS", "Reads or sets a bit field of a string"},
    {"wait", "wait", "Waits for any child process to end"},
    {"waitpid", "waitpid PID, FLAGS", "Waits for a particular child process to end"},
    {"wantarray", "wantarray", "Tells whether the current subroutine was called in list context"},
    {"warn", "warn LIST\nwarn", "Prints a warning to standard error. Prefer Carp::carp in modules"},
    {"write", "write FILEHANDLE\nwrite EXPR\nwrite", "Writes a formatted record"},
};
// Adding or removing a row means changing kBuiltinSignatureCount in the header as well, or the
// build stops here. This counts rows, not distinct names, so the table holds exactly this many
// entries only as long as each name appears once. The number is separate from kBuiltinNameCount,
// because the two lists cover different sets of words: 238 rows here against 251 names above.
static_assert(std::size(kSignatureRows) == kBuiltinSignatureCount);

// Turns the compact rows into the map that callers search. Each row becomes one entry: its name is
// the key, its forms are cut apart into a vector of views, and its description is carried over as
// it stands. No text is copied, so only the map and the vectors allocate. Each call builds a new
// table; create_builtin_signatures is what makes this happen once and then shares the result.
BuiltinSignatureTable build_signature_table() {
  BuiltinSignatureTable table;
  // The final number of entries is known, so the buckets are set up for all of them at once and
  // the map does not rehash while the loop fills it.
  table.reserve(std::size(kSignatureRows));
  for (const RawSignature& row : kSignatureRows) {
    // Made anew for each row, because its vector is moved into the table at the end of the pass.
    // Declared outside the loop, it would start the next row in a moved-from state.
    BuiltinSignature sig;
    sig.description = row.description;
    // Counts the separators first so that the vector can be given its exact size. The four forms
    // of "splice" have three line feeds between them; a row with a single form, such as "fork",
    // has none.
    const auto breaks = std::count(row.forms.begin(), row.forms.end(), '\n');
    // One more form than separators, so "splice" reserves 3 + 1 = 4 and "fork" reserves 0 + 1 = 1,
    // and the pushes below never reallocate. std::count returns a signed difference type, hence
    // the cast before the unsigned arithmetic; a count cannot be negative, so no value changes.
    sig.signatures.reserve(static_cast<std::size_t>(breaks) + 1);
    std::string_view rest = row.forms;
    // Takes one form off the front of rest per pass. With "abs VALUE\nabs", the first pass finds
    // the line feed at 9, stores "abs VALUE" and drops 10 characters, leaving "abs". The second
    // pass finds no line feed, stores "abs" and stops. The exit sits in the middle because the
    // last form has no separator after it and still has to be stored.
    while (true) {
      const auto nl = rest.find('\n');
      // Handles the last form without a special case: when no line feed is left, nl is npos, and
      // substr cuts that length down to what remains, giving the whole rest. The stored view
      // points into the row's literal and not into rest, so moving rest forward afterwards does
      // not disturb it.
      sig.signatures.push_back(rest.substr(0, nl));
      // Has to come after the push, or the last form would be lost, and before remove_prefix. With
      // npos, nl + 1 wraps to 0, so nothing would be removed and the loop would store the same
      // form without end.
      if (nl == std::string_view::npos) break;
      // The extra 1 skips the line feed itself, so the next form starts with the builtin's name.
      // The line feed was found inside rest, so nl + 1 is at most its size, which is the limit
      // remove_prefix requires.
      rest.remove_prefix(nl + 1);
    }
    // Moves the finished vector into the map instead of copying it. emplace does not overwrite: if
    // a name came up twice, the earlier row would stay and the later one would be dropped without
    // an error.
    table.emplace(row.name, std::move(sig));
  }
  // Returning the local by name lets it be built in place or moved, so the entries are not copied.
  // The views inside remain valid either way, because they refer to string literals and not to
  // anything owned by this function.
  return table;
}

} // namespace

// Answers from the compile-time index alone, so it never triggers the building of the signature
// table. A true result does not promise that find_builtin_signature has an entry: "my" is a
// builtin here but has no signature. The reverse happens too, as "package" has a signature but
// gives false here.
bool is_builtin(std::string_view name) {
  // The index reports a hit as a position of zero or more, so the test must include 0, the
  // position of "-A". The lambda turns a position back into its name for the comparison, and it
  // has to be the same mapping kNameIndex was constructed with; reading from another list would
  // compare the word with unrelated names.
  return kNameIndex.find(name, [](std::size_t i) { return kNames[i]; }) >= 0;
}

// Gives a view straight onto the constant array, so nothing is copied and the span can be kept as
// long as the program runs. It covers the name set only; words that appear just in the signature
// rows, such as "import" and "no", are not in it.
std::span<const std::string_view> builtin_names() { return kNames; }

// Holds the table in a function-local static, so a program that never asks for a signature never
// pays for building it. If the build throws, for instance when memory runs out, the static counts
// as not initialized and the next call tries again. build_signature_table must not call back into
// this function, directly or through find_builtin_signature, because re-entering the
// initialization of a static is undefined behaviour.
const BuiltinSignatureTable& create_builtin_signatures() {
  // The process-wide signature cache: built by the first caller, shared after.
  static const BuiltinSignatureTable signatures_cache = build_signature_table();
  // Handed out as a const reference to the one table. Nothing inserts or erases after the build,
  // so references and pointers to its entries stay valid between calls.
  return signatures_cache;
}

// Returns a pointer into the shared table, which the caller must not delete and may keep. Null is
// an ordinary result and has to be checked: it comes back for unknown words, for builtins without
// a row such as "crypt", and for a spelling that differs in case or carries a prefix, such as
// "CORE::open".
const BuiltinSignature* find_builtin_signature(std::string_view name) {
  // The reference matters. With plain auto this would copy the whole map on each call, and the
  // pointer returned below would refer to a local copy that is gone when the function ends.
  const auto& table = create_builtin_signatures();
  // string_view keys hash and compare by content, so a name that lies in the caller's own buffer
  // matches the literal in the table, and no temporary string is needed. The name is used only
  // during the search, so that buffer need not outlive the call.
  const auto it = table.find(name);
  // The end test has to come first, since the end iterator refers to no entry. On a hit the
  // address is that of the value stored in the map, not of a copy, so repeated lookups of one name
  // give the same pointer.
  return it == table.end() ? nullptr : &it->second;
}

} // namespace vandrel::lexer
