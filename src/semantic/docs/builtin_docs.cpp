// The documentation tables: builtins (138 entries) and type constraints
// (28). Static data, looked up by length and bytes without allocating.
#include "semantic/docs/builtin_docs.hpp"

#include <array>
#include <utility>

namespace vandrel::semantic::docs {

namespace {

using Entry = std::pair<std::string_view, BuiltinDoc>;

// Pairs a lookup name with its BuiltinDoc, whose first string lists the call forms, one per line
// split by \n, and whose second is the description in Markdown with backticks and some fenced perl
// blocks. The names go beyond Perl's own functions: phase blocks such as BEGIN, tie methods such
// as FETCH, Carp and Scalar::Util routines and the utf8:: functions are here too. Rows run from
// short names to long ones, but the lookup is a plain scan that does not depend on that order.
// Names must be unique, because a second row with the same name could not be reached.
constexpr Entry kBuiltins[] = {
    {"do", {"do BLOCK\ndo EXPR", "`do BLOCK` runs the block and returns the value of its last statement. `do FILE` reads and runs a Perl file and returns its last value, searching `@INC` for relative names."}},
    {"lc", {"lc EXPR\nlc", "Returns a lower-cased copy of EXPR (`$_` when omitted)."}},
    {"my", {"my VARLIST\nmy TYPE VARLIST", "Declares lexically scoped variables. Variables are visible only within the enclosing block."}},
    {"uc", {"uc EXPR\nuc", "Returns an upper-cased copy of EXPR (`$_` when omitted)."}},
    {"END", {"END { BLOCK }", "Runs as late as possible, when the interpreter is exiting, even after `die`. END blocks run in reverse order of definition; `$?` holds the exit status and may be changed."}},
    {"abs", {"abs VALUE\nabs", "Returns the absolute value of its argument (of `$_` when omitted)."}},
    {"chr", {"chr NUMBER\nchr", "Returns the character whose code point is NUMBER (`$_` when omitted). The inverse of `ord`."}},
    {"cos", {"cos EXPR\ncos", "Returns the cosine of EXPR, given in radians (`$_` when omitted)."}},
    {"die", {"die LIST", "Raises an exception with the joined LIST as the message. Outside an eval it prints the message to STDERR and exits. A message without a trailing newline gets the file and line appended."}},
    {"eof", {"eof FILEHANDLE\neof ()\neof", "Returns true when the next read on FILEHANDLE would hit end of file, or when the handle is not open."}},
    {"exp", {"exp EXPR\nexp", "Returns e (the base of natural logarithms) raised to the power of EXPR (`$_` when omitted)."}},
    {"hex", {"hex EXPR\nhex", "Interprets a string of hexadecimal digits (with or without a leading 0x) and returns its numeric value."}},
    {"int", {"int EXPR\nint", "Returns the integer part of EXPR, truncating towards zero."}},
    {"log", {"log EXPR\nlog", "Returns the natural logarithm (base e) of EXPR (`$_` when omitted)."}},
    {"map", {"map BLOCK LIST\nmap EXPR,LIST", "Evaluates BLOCK or EXPR for each element of LIST (with `$_` aliased to it) and returns the list of all results; each call may return any number of values.\n\n```perl\nmy @squares = map { $_ * $_ } @numbers;\nmy %seen = map { $_ => 1 } @names;\n```"}},
    {"oct", {"oct EXPR\noct", "Interprets EXPR as an octal string, or as hexadecimal or binary when it starts with 0x or 0b, and returns its value."}},
    {"ord", {"ord EXPR\nord", "Returns the code point of the first character of EXPR (`$_` when omitted). The inverse of `chr`."}},
    {"our", {"our VARLIST", "Declares a lexically scoped alias to a package variable of the current package, so the variable can be used without its package name under `use strict`."}},
    {"pop", {"pop ARRAY\npop", "Removes the last element of an array and returns it, or undef when the array is empty. Without ARRAY it works on `@_` inside a subroutine and on `@ARGV` outside.\n\n```perl\nmy @stack = (1, 2, 3);\nmy $top = pop @stack;    # 3\n```"}},
    {"ref", {"ref EXPR\nref", "Returns a string indicating the type of reference EXPR is, or empty string if not a reference. E.g. HASH, ARRAY, SCALAR, CODE."}},
    {"say", {"say FILEHANDLE LIST\nsay LIST\nsay", "Like print, but appends a newline. Requires `use feature 'say'` or a `use v5.10` (or later) declaration."}},
    {"sin", {"sin EXPR\nsin", "Returns the sine of EXPR, given in radians (`$_` when omitted)."}},
    {"tie", {"tie VARIABLE,CLASSNAME,LIST", "Binds a variable to a class that implements it, so that every access calls the class's methods (FETCH, STORE and so on). Returns the object."}},
    {"use", {"use Module VERSION LIST\nuse Module LIST\nuse Module\nuse VERSION", "Loads a module at compile time and calls its import method with LIST, as if written in a BEGIN block. `use VERSION` demands a minimum Perl version and enables its features."}},
    {"INIT", {"INIT { BLOCK }", "Runs just before the main program starts executing, after compilation is complete. INIT blocks run in the order they were defined."}},
    {"carp", {"carp LIST", "Warns like warn but reports the location from the caller's point of view. Part of the Carp module."}},
    {"chop", {"chop VARIABLE\nchop( LIST )\nchop", "Removes the last character of a string (or of each element of a list) in place and returns the last character removed."}},
    {"each", {"each HASH", "Returns the next key/value pair of a hash (or index/value pair of an array) on each call, and an empty list when the iteration is finished."}},
    {"eval", {"eval BLOCK\neval EXPR", "Evaluates BLOCK or EXPR and traps exceptions. After the eval, check $@ for errors: if ($@) { ... }. BLOCK form is preferred — EXPR form (string eval) is a security risk and triggers the PL600 diagnostic."}},
    {"exec", {"exec LIST\nexec PROGRAM LIST", "Replaces the running program with an external command and never returns, unless the command cannot be started. Use system to run a command and come back."}},
    {"exit", {"exit EXPR\nexit", "Ends the program with EXPR as its exit status (0 when omitted), after running END blocks and object destructors."}},
    {"fork", {"fork", "Creates a child process running the same program. Returns the child's process id to the parent, 0 to the child, and undef when the fork failed."}},
    {"glob", {"glob EXPR\nglob", "Expands a file name pattern such as `*.txt` the way a Unix shell would and returns the matching names."}},
    {"goto", {"goto LABEL\ngoto EXPR\ngoto &NAME", "Jumps to a label, or with `goto &NAME` replaces the current subroutine call with a call of NAME using the current `@_`."}},
    {"grep", {"grep BLOCK LIST\ngrep EXPR,LIST", "Evaluates BLOCK or EXPR for each element of LIST (with `$_` aliased to it) and returns the elements for which it was true; in scalar context, their number.\n\n```perl\nmy @even = grep { $_ % 2 == 0 } @numbers;\nmy $count = grep { defined } @values;\n```"}},
    {"join", {"join EXPR,LIST", "Joins the elements of LIST into one string, with the value of EXPR between each pair of elements, and returns it.\n\n```perl\nmy $csv = join ',', @fields;\nmy $path = join '/', $dir, $file;\n```"}},
    {"keys", {"keys HASH", "Returns the keys of a hash (or the indices of an array) in list context, and their number in scalar context. Also resets the hash's iterator."}},
    {"kill", {"kill SIGNAL, LIST", "Sends a signal to a list of processes. Returns the number of processes that were signalled successfully."}},
    {"last", {"last LABEL\nlast", "Leaves the innermost enclosing loop (or the loop named by LABEL) immediately, like `break` in C."}},
    {"link", {"link OLDFILE,NEWFILE", "Creates a new hard link NEWFILE to the existing file OLDFILE. Returns true on success."}},
    {"next", {"next LABEL\nnext", "Starts the next iteration of the innermost enclosing loop (or of the loop named by LABEL), like `continue` in C."}},
    {"open", {"open FILEHANDLE,MODE,EXPR\nopen FILEHANDLE,MODE,EXPR,LIST\nopen FILEHANDLE,EXPR\nopen FILEHANDLE", "Opens a file, pipe or in-memory string and associates it with FILEHANDLE. The three-argument form with a lexical handle is recommended: `open my $fh, '<', $path or die ...`."}},
    {"pack", {"pack TEMPLATE,LIST", "Packs a list of values into a binary string according to TEMPLATE (for example `N` for a 32-bit big-endian integer). The inverse of `unpack`."}},
    {"push", {"push ARRAY,LIST", "Appends the values of LIST to the end of ARRAY and returns the new number of elements.\n\n```perl\nmy @queue;\npush @queue, $job, $other_job;\n```"}},
    {"rand", {"rand EXPR\nrand", "Returns a random fractional number at least 0 and below EXPR (1 when omitted). Not suitable for cryptography."}},
    {"read", {"read FILEHANDLE,SCALAR,LENGTH,OFFSET\nread FILEHANDLE,SCALAR,LENGTH", "Reads up to LENGTH characters from FILEHANDLE into SCALAR (at OFFSET when given). Returns the number read, 0 at end of file, or undef on error."}},
    {"redo", {"redo LABEL\nredo", "Restarts the current iteration of the innermost enclosing loop without evaluating the condition again."}},
    {"seek", {"seek FILEHANDLE,POSITION,WHENCE", "Moves the read/write position of FILEHANDLE. WHENCE is 0 (from the start), 1 (from the current position) or 2 (from the end)."}},
    {"sort", {"sort SUBNAME LIST\nsort BLOCK LIST\nsort LIST", "Returns LIST sorted, by default in string order. A block or named sub comparing `$a` and `$b` gives any other order, for example `sort { $a <=> $b } @n`."}},
    {"sqrt", {"sqrt EXPR\nsqrt", "Returns the positive square root of EXPR (`$_` when omitted)."}},
    {"stat", {"stat FILEHANDLE\nstat EXPR\nstat", "Returns a 13-element list of file facts: device, inode, mode, link count, owner, group, size, times and more. Returns an empty list when the file cannot be examined."}},
    {"tell", {"tell FILEHANDLE\ntell", "Returns the current position in FILEHANDLE in bytes, or -1 on error."}},
    {"tied", {"tied VARIABLE", "Returns the object underlying a tied variable, or undef when the variable is not tied."}},
    {"time", {"time", "Returns the number of non-leap seconds since the system's epoch (1970-01-01 00:00:00 UTC on most systems)."}},
    {"wait", {"wait", "Waits for a child process to end and returns its process id, or -1 when there are no child processes. The status is left in `$?`."}},
    {"warn", {"warn LIST", "Prints the joined LIST to STDERR as a warning, appending the file and line when the message has no trailing newline. Can be intercepted with `$SIG{__WARN__}`."}},
    {"BEGIN", {"BEGIN { BLOCK }", "Executed at **compile time**, before the rest of the program runs. Used to initialize modules, set up the symbol table, or run code that must complete before compilation continues. Multiple BEGIN blocks run in the order they appear in source."}},
    {"CHECK", {"CHECK { BLOCK }", "Runs once the main compilation phase has finished, before the program starts. CHECK blocks run in reverse order of definition (last defined, first run)."}},
    {"FETCH", {"FETCH this", "Called on every access of a tied scalar or array/hash element. Returns the value."}},
    {"STORE", {"STORE this, value", "Called on every assignment to a tied scalar or to an element of a tied array or hash. Receives the new value (and the key or index for aggregates)."}},
    {"alarm", {"alarm SECONDS\nalarm", "Arranges for a SIGALRM signal to be delivered after the given number of seconds. A new call cancels the previous timer; 0 cancels without starting a new one. Returns the seconds left on the previous timer."}},
    {"atan2", {"atan2 Y,X", "Returns the arctangent of Y/X in the range -pi to pi, using the signs of both arguments to choose the quadrant."}},
    {"bless", {"bless REF,CLASSNAME\nbless REF", "Marks the referenced thing as an object of CLASSNAME (the current package when omitted) and returns the reference. Always use the two-argument form in code that may be inherited."}},
    {"chdir", {"chdir EXPR\nchdir FILEHANDLE\nchdir DIRHANDLE\nchdir", "Changes the working directory to EXPR, or to the home directory when omitted. Returns true on success and false otherwise."}},
    {"chmod", {"chmod LIST", "Changes the permissions of a list of files. The first element must be the numeric mode (usually written in octal, such as 0644). Returns the number of files changed."}},
    {"chomp", {"chomp VARIABLE\nchomp( LIST )\nchomp", "Removes a trailing input record separator (usually a newline) from a string or from each element of a list, in place. Returns the number of characters removed."}},
    {"chown", {"chown LIST", "Changes the owner and group of a list of files. The first two elements are the numeric uid and gid; -1 leaves that part unchanged. Returns the number of files changed."}},
    {"close", {"close FILEHANDLE\nclose", "Closes a file, pipe or socket handle, flushing buffered output. Returns true when everything was written and the handle closed successfully."}},
    {"cluck", {"cluck LIST", "Warns like carp but also prints a full stack backtrace. Part of the Carp module; useful for tracking down who called a routine."}},
    {"croak", {"croak LIST", "Like die but reports the error from the caller's perspective. Part of the Carp module. Use instead of die in library code so the stack trace points to the caller, not the module internals."}},
    {"crypt", {"crypt PLAINTEXT,SALT", "Creates a one-way digest of a string with the system's crypt(3) function. Used for old-style password checking; not suitable for modern password storage."}},
    {"index", {"index STR,SUBSTR,POSITION\nindex STR,SUBSTR", "Returns the position of the first occurrence of SUBSTR in STR at or after POSITION, or -1 when it does not occur."}},
    {"local", {"local EXPR", "Gives temporary values to global (package) variables, hash or array elements. The old value is restored when the enclosing block, file or eval exits."}},
    {"lstat", {"lstat FILEHANDLE\nlstat EXPR\nlstat", "Like stat, but reports on a symbolic link itself instead of the file it points to."}},
    {"mkdir", {"mkdir FILENAME,MODE\nmkdir FILENAME\nmkdir", "Creates a directory with the given permissions (modified by the umask). Returns true on success and sets `$!` otherwise."}},
    {"print", {"print FILEHANDLE LIST\nprint LIST\nprint", "Prints a string or list of strings. If FILEHANDLE is omitted, prints to the last selected output handle (STDOUT by default)."}},
    {"rmdir", {"rmdir FILENAME\nrmdir", "Deletes an empty directory. Returns true on success and sets `$!` otherwise."}},
    {"shift", {"shift ARRAY\nshift", "Removes the first element of an array and returns it, or undef when the array is empty. Without ARRAY it works on `@_` inside a subroutine and on `@ARGV` outside.\n\n```perl\nmy $self = shift;\nmy $first = shift @items;\n```"}},
    {"sleep", {"sleep EXPR\nsleep", "Pauses the program for EXPR whole seconds, or until a signal arrives when omitted. Returns the number of seconds actually slept."}},
    {"split", {"split /PATTERN/,EXPR,LIMIT\nsplit /PATTERN/,EXPR\nsplit /PATTERN/\nsplit", "Splits the string EXPR into a list of fields at each match of PATTERN and returns them. Trailing empty fields are removed unless LIMIT is negative.\n\n```perl\nmy @fields = split /,/, $line;\nmy ($key, $value) = split /=/, $pair, 2;\n```"}},
    {"srand", {"srand EXPR\nsrand", "Sets the seed of the random number generator used by rand and returns the seed. Called automatically on the first use of rand."}},
    {"state", {"state VARLIST", "Declares lexical variables that are initialized only once and keep their value between calls of the enclosing subroutine. Requires `use feature 'state'`."}},
    {"undef", {"undef EXPR\nundef", "Gives a variable, array, hash or subroutine the undefined value, freeing what it held. Without EXPR returns the undefined value."}},
    {"untie", {"untie VARIABLE", "Removes the binding between a variable and the class it was tied to."}},
    {"write", {"write FILEHANDLE\nwrite", "Writes a formatted record to FILEHANDLE using the format associated with it (see `format`)."}},
    {"caller", {"caller EXPR\ncaller", "Returns information about the current subroutine call stack: package, file and line of the caller, and with EXPR more details about the frame EXPR levels up."}},
    {"delete", {"delete EXPR", "Removes the given hash elements (or array elements, or hash/array slices) and returns the removed values."}},
    {"exists", {"exists EXPR", "Returns true when the given hash key or array element has been initialized, even if its value is undef. Also checks whether a subroutine has been declared."}},
    {"gmtime", {"gmtime EXPR\ngmtime", "Converts a time in seconds since the epoch into its date and time parts in UTC. In scalar context returns a readable date string."}},
    {"length", {"length EXPR\nlength", "Returns the number of characters in EXPR (`$_` when omitted), or undef for undef."}},
    {"printf", {"printf FILEHANDLE FORMAT, LIST\nprintf FORMAT, LIST", "Prints a string formatted as with sprintf to FILEHANDLE, or to the selected output handle."}},
    {"rename", {"rename OLDNAME,NEWNAME", "Changes the name of a file, replacing NEWNAME if it exists. Returns true on success."}},
    {"return", {"return EXPR\nreturn", "Returns from a subroutine, eval or do FILE with the given value; the value is evaluated in the caller's context."}},
    {"rindex", {"rindex STR,SUBSTR,POSITION\nrindex STR,SUBSTR", "Returns the position of the last occurrence of SUBSTR in STR at or before POSITION, or -1 when it does not occur."}},
    {"scalar", {"scalar EXPR", "Forces EXPR to be evaluated in scalar context and returns its value, for example the number of elements of an array."}},
    {"splice", {"splice ARRAY,OFFSET,LENGTH,LIST\nsplice ARRAY,OFFSET,LENGTH\nsplice ARRAY,OFFSET\nsplice ARRAY", "Removes LENGTH elements of ARRAY starting at OFFSET, replaces them with LIST when given, and returns the removed elements."}},
    {"substr", {"substr EXPR,OFFSET,LENGTH,REPLACEMENT\nsubstr EXPR,OFFSET,LENGTH\nsubstr EXPR,OFFSET", "Extracts a substring of EXPR starting at OFFSET, LENGTH characters long (to the end when omitted). With REPLACEMENT, or used as an lvalue, replaces that part of the string."}},
    {"system", {"system LIST\nsystem PROGRAM LIST", "Runs an external command and waits for it to finish. Returns the exit status as `$?` encodes it: 0 means success."}},
    {"unlink", {"unlink LIST\nunlink", "Deletes a list of files. Returns the number of files successfully deleted."}},
    {"unpack", {"unpack TEMPLATE,EXPR\nunpack TEMPLATE", "Does the reverse of pack: reads the binary string EXPR according to TEMPLATE and returns the list of values."}},
    {"values", {"values HASH", "Returns the values of a hash (or the elements of an array) in list context and their number in scalar context. The values are aliases: changing them changes the hash."}},
    {"DESTROY", {"DESTROY this", "Called when the last reference to an object goes away, just before its memory is released. Use it to free external resources; avoid dying inside it."}},
    {"NEXTKEY", {"NEXTKEY this, lastkey", "Called during iteration over a tied hash to get the key after `lastkey`. Returns undef when there are no more keys."}},
    {"TIEHASH", {"TIEHASH classname, LIST", "Constructor of a tied hash class: called by `tie %hash, CLASS, LIST`. Must return the object that implements FETCH, STORE, EXISTS, DELETE and the iteration methods."}},
    {"binmode", {"binmode FILEHANDLE, LAYER\nbinmode FILEHANDLE", "Sets the I/O layers of a filehandle, for example `:raw` for binary data or `:encoding(UTF-8)` for text. Without LAYER the handle is put in binary mode."}},
    {"blessed", {"blessed EXPR", "Returns the package name an object is blessed into, or undef when EXPR is not a blessed reference. Imported from Scalar::Util."}},
    {"confess", {"confess LIST", "Dies like die but includes a full stack backtrace in the message. Part of the Carp module."}},
    {"defined", {"defined EXPR\ndefined", "Returns true when EXPR has a value other than undef. Also tells whether a subroutine exists when used as `defined &name`."}},
    {"lcfirst", {"lcfirst EXPR\nlcfirst", "Returns a copy of EXPR with its first character lower-cased."}},
    {"opendir", {"opendir DIRHANDLE,EXPR", "Opens a directory for reading with readdir. Returns true on success."}},
    {"readdir", {"readdir DIRHANDLE", "Returns the next entry of a directory opened with opendir, or all remaining entries in list context. The entries `.` and `..` are included."}},
    {"require", {"require VERSION\nrequire EXPR\nrequire", "Loads a module or file at run time once, searching `@INC`, and dies when it cannot be found or does not return a true value. With a version number, demands at least that Perl version."}},
    {"reverse", {"reverse LIST", "In list context returns the elements of LIST in opposite order; in scalar context concatenates them and returns the string reversed."}},
    {"sprintf", {"sprintf FORMAT, LIST", "Returns a string formatted by the C-style conversions in FORMAT (such as `%s`, `%d`, `%.2f`) filled in with the values of LIST."}},
    {"symlink", {"symlink OLDFILE,NEWFILE", "Creates NEWFILE as a symbolic link to OLDFILE. Returns true on success."}},
    {"ucfirst", {"ucfirst EXPR\nucfirst", "Returns a copy of EXPR with its first character in title case (upper case for most letters)."}},
    {"unshift", {"unshift ARRAY,LIST", "Puts the values of LIST in front of the elements of ARRAY and returns the new number of elements.\n\n```perl\nmy @path = ('lib');\nunshift @path, 'local/lib';\n```"}},
    {"waitpid", {"waitpid PID,FLAGS", "Waits for a particular child process to change state and returns its process id, 0 when it is still running under WNOHANG, or -1 when there is no such child."}},
    {"FIRSTKEY", {"FIRSTKEY this", "Called when iteration over a tied hash starts (`keys`, `values`, `each`). Returns the first key, or undef when the hash is empty."}},
    {"TIEARRAY", {"TIEARRAY classname, LIST", "Constructor of a tied array class: called by `tie @array, CLASS, LIST`. Must return the object that implements the array's element methods."}},
    {"closedir", {"closedir DIRHANDLE", "Closes a directory handle opened with opendir. Returns true on success."}},
    {"readlink", {"readlink EXPR\nreadlink", "Returns the target of a symbolic link, or undef when EXPR is not a symbolic link."}},
    {"truncate", {"truncate FILEHANDLE,LENGTH\ntruncate EXPR,LENGTH", "Shortens (or extends) a file to exactly LENGTH bytes. Returns true on success."}},
    {"TIEHANDLE", {"TIEHANDLE classname, LIST", "Constructor of a tied filehandle class: called by `tie *FH, CLASS, LIST`. Must return the object that will receive PRINT, READLINE and the other handle calls."}},
    {"TIESCALAR", {"TIESCALAR classname, LIST", "Constructor of a tied scalar class: called by `tie $scalar, CLASS, LIST`. Must return the object that will receive FETCH and STORE calls."}},
    {"UNITCHECK", {"UNITCHECK { BLOCK }", "Runs right after the compilation unit that defines it (a file or a string eval) has been compiled. Several UNITCHECK blocks of one unit run last-defined first."}},
    {"localtime", {"localtime EXPR\nlocaltime", "Converts a time in seconds since the epoch into its date and time parts in the local time zone. In scalar context returns a readable date string."}},
    {"prototype", {"prototype FUNCTION\nprototype", "Returns the prototype of a function as a string, or undef when it has none."}},
    {"quotemeta", {"quotemeta EXPR\nquotemeta", "Returns EXPR with every ASCII non-word character escaped by a backslash, so it matches literally inside a regular expression."}},
    {"wantarray", {"wantarray", "Tells the context of the current subroutine call: true in list context, false in scalar context and undef in void context."}},
    {"utf8::valid", {"utf8::valid(SCALAR)", "Tests whether the internal UTF-8 encoding of SCALAR is consistent. Returns true for strings that are not flagged as UTF-8."}},
    {"utf8::decode", {"utf8::decode(SCALAR)", "Decodes the UTF-8 bytes held in SCALAR in place into characters and turns the UTF-8 flag on when needed. Returns false when the bytes are not well-formed UTF-8, leaving the string unchanged.\n\nThe inverse is `utf8::encode`."}},
    {"utf8::encode", {"utf8::encode(SCALAR)", "Converts the characters of SCALAR in place into their UTF-8 byte sequence and turns the UTF-8 flag off. Returns nothing.\n\n**Example:** `my $s = \"\\x{263A}\"; utf8::encode($s);` leaves three bytes in `$s`."}},
    {"utf8::is_utf8", {"utf8::is_utf8(SCALAR)", "Tests whether the UTF-8 flag of SCALAR is on, that is whether Perl stores the string internally as UTF-8. This is an internal detail and says nothing about the string's meaning."}},
    {"utf8::upgrade", {"utf8::upgrade(SCALAR)", "Converts the internal representation of SCALAR to UTF-8, turning the UTF-8 flag on, without changing the characters it holds. Returns the number of octets needed to represent the string.\n\nNote: this never changes what the string means, only how it is stored."}},
    {"utf8::downgrade", {"utf8::downgrade(SCALAR)\nutf8::downgrade(SCALAR, FAIL_OK)", "Converts the internal representation of SCALAR to bytes, turning the UTF-8 flag off. Dies when a character does not fit into one byte, unless FAIL_OK is true, in which case it returns false.\n\nThe inverse is `utf8::upgrade`."}},
    {"utf8::native_to_unicode", {"utf8::native_to_unicode(CODEPOINT)", "Converts a code point of the platform's native character set into its Unicode code point. On ASCII platforms it returns its argument unchanged.\n\nThe inverse is `utf8::unicode_to_native`."}},
    {"utf8::unicode_to_native", {"utf8::unicode_to_native(CODEPOINT)", "Converts a Unicode code point into the code point of the platform's native character set. On ASCII platforms it returns its argument unchanged.\n\nThe inverse is `utf8::native_to_unicode`."}},
};

// Type constraints, kept apart from kBuiltins so that the two sets of names cannot mix: Map here
// and map there are different entries, and the byte comparison is case-sensitive as well. The key
// is the bare name, while a parameter list appears only in the displayed signature, as in Maybe
// against Maybe[TYPE]. A key must not contain a bracket or outer blanks, because
// get_moose_type_documentation cuts both away before it searches and such a row could not match.
constexpr Entry kTypes[] = {
    {"Any", {"Any", "The root type. Every value passes this constraint."}},
    {"Item", {"Item", "Synonym for Any. Used as a base for the type hierarchy."}},
    {"Bool", {"Bool", "Accepts 1, 0, the empty string '', or undef — Perl's boolean-ish values."}},
    {"Maybe", {"Maybe[TYPE]", "Accepts undef or any value satisfying TYPE. Useful for optional attributes: Maybe[Str] accepts either a string or undef."}},
    {"Undef", {"Undef", "Accepts only undef."}},
    {"Defined", {"Defined", "Accepts any defined value (anything that is not undef)."}},
    {"Value", {"Value", "Accepts any defined, non-reference value (scalars and strings)."}},
    {"Str", {"Str", "Accepts any defined, non-reference scalar value (a string or number)."}},
    {"Num", {"Num", "Accepts any value that looks like a number (integer or float)."}},
    {"Int", {"Int", "Accepts only integer values (no decimal point)."}},
    {"ClassName", {"ClassName", "Accepts a string that is the name of a loaded Perl package/class."}},
    {"RoleName", {"RoleName", "Accepts a string that is the name of a loaded Moose role."}},
    {"Ref", {"Ref", "Accepts any reference."}},
    {"ScalarRef", {"ScalarRef[TYPE]", "Accepts a scalar reference. Optionally parametrized: ScalarRef[Int] requires the referent to satisfy Int."}},
    {"ArrayRef", {"ArrayRef[TYPE]", "Accepts an array reference. Optionally parametrized: ArrayRef[Int] requires all elements to satisfy Int."}},
    {"HashRef", {"HashRef[TYPE]", "Accepts a hash reference. Optionally parametrized: HashRef[Str] requires all values to satisfy Str."}},
    {"CodeRef", {"CodeRef", "Accepts a code reference (subroutine reference)."}},
    {"RegexpRef", {"RegexpRef", "Accepts a compiled regular expression reference (qr//)."}},
    {"GlobRef", {"GlobRef", "Accepts a glob reference."}},
    {"FileHandle", {"FileHandle", "Accepts an IO object or a glob reference that can be used as a filehandle."}},
    {"Object", {"Object", "Accepts any blessed reference (an object)."}},
    {"InstanceOf", {"InstanceOf[CLASSNAME]", "Accepts a blessed object that is an instance of CLASSNAME."}},
    {"ConsumerOf", {"ConsumerOf[ROLENAME]", "Accepts a blessed object that consumes ROLENAME."}},
    {"HasMethods", {"HasMethods[METHOD, ...]", "Accepts a blessed object that has all the listed methods."}},
    {"Enum", {"Enum[VALUE, ...]", "Accepts a string that is one of the listed values (Type::Tiny)."}},
    {"Tuple", {"Tuple[TYPE, ...]", "Accepts an array reference matching a specific positional type schema (Type::Tiny)."}},
    {"Dict", {"Dict[KEY => TYPE, ...]", "Accepts a hash reference matching a specific key/type schema (Type::Tiny)."}},
    {"Map", {"Map[KEYTYPE, VALUETYPE]", "Accepts a hash reference where keys satisfy KEYTYPE and values satisfy VALUETYPE (Type::Tiny)."}},
};

// The names for which is_builtin_function answers true. This is a narrower set than the keys of
// kBuiltins: every name here also has a documentation row, but having a row does not put a word in
// this list. For example, abs is documented and absent here, while push is in both. Nothing in the
// code ties the two tables together, so a name added to one has to be added to the other by hand
// if both answers should change. The shortest names have 2 characters and the longest 7, which is
// the range is_builtin_function lets through.
constexpr std::string_view kCoreBuiltins[] = {
    "lc",      "uc",      "say",     "pop",     "map",    "ref",     "die",     "use",     "open",    "read",
    "chop",    "join",    "push",    "sort",    "grep",   "warn",    "eval",    "next",    "last",    "redo",
    "goto",    "print",   "close",   "write",   "chomp",  "split",   "shift",   "index",   "undef",   "printf",
    "length",  "substr",  "rindex",  "return",  "sprintf", "unshift", "reverse", "lcfirst", "ucfirst", "defined",
    "blessed", "require",
};

// Lets the qualified spelling of a function share the row of the short one, so CORE::say is looked
// up as say. The result is a view into the same characters as the argument, with no copy, so it is
// valid only as long as the caller's text is. A word without the prefix comes back unchanged.
std::string_view strip_core(std::string_view word) {
  // The prefix is 6 characters long, and the match is exact and case-sensitive. It is removed once
  // only: CORE::CORE::lc becomes CORE::lc, which matches no table row. The word CORE:: alone
  // passes the test with exactly 6 characters and becomes an empty view, which the callers then
  // reject through their lower length limit.
  if (word.size() >= 6 && word.substr(0, 6) == "CORE::") word.remove_prefix(6);
  return word;
}

// Linear search shared by the two documentation tables. Taking the array by reference keeps its
// length in the type, so N is deduced as 138 for kBuiltins and 28 for kTypes and no separate count
// can go out of step. The result points at the BuiltinDoc inside the table, which has static
// storage, so the pointer stays valid for the whole run and the caller must not free it. A null
// pointer means that no row has this name.
template <std::size_t N>
const BuiltinDoc* find(const Entry (&table)[N], std::string_view word) {
  // The binding has to be a reference: doc then names the member inside the table row, and its
  // address outlives the loop. With a plain auto it would belong to a copy made for one iteration,
  // and the returned pointer would dangle. The length test ahead of the comparison does not change
  // the result, it only skips rows cheaply. Looking up pop, for instance, passes over do, lc, my
  // and uc on length alone and compares characters from END onwards. The first matching row wins.
  for (const auto& [name, doc] : table)
    if (name.size() == word.size() && name == word) return &doc;
  // Reached after every row has been tried, so a miss costs the full scan. Both callers turn the
  // null into an empty optional and must test it before they dereference.
  return nullptr;
}

} // namespace

// Tells whether a word is one of the names in kCoreBuiltins, with or without the CORE:: prefix.
// The word must be the bare name, since nothing is trimmed here: a leading blank or a trailing
// parenthesis makes the answer false. False does not mean that the word is undocumented, because
// get_builtin_documentation searches a larger table.
bool is_builtin_function(std::string_view word) {
  // This has to come before the length check, which is meant for the short name. CORE::push has 10
  // characters and would be turned away by the limit of 7, but as push it has 4 and goes on to the
  // search.
  word = strip_core(word);
  // The limits are the shortest and longest names in kCoreBuiltins, lc with 2 characters and
  // sprintf with 7. A word outside them cannot match, so the scan is skipped; an empty word and a
  // long identifier both end here. The numbers are written by hand, so a name of 8 or more
  // characters added to the list would stay unfound until the upper limit is raised too.
  if (word.size() < 2 || word.size() > 7) return false;
  // A loop of its own is needed because the elements are plain string views, while find accepts
  // only arrays of Entry. The comparison follows the same pattern, length first and then the
  // characters, so Push does not match push.
  for (std::string_view name : kCoreBuiltins)
    if (name.size() == word.size() && name == word) return true;
  // A word of fitting length that is not in the list ends here. For example, foreach has 7
  // characters, passes the limits and is then compared with names such as sprintf and require
  // without a match.
  return false;
}

// Returns the documentation for a builtin name, or an empty optional when there is none. The
// search is by exact name after an optional CORE:: prefix is dropped, so the caller must pass a
// single word without its arguments or surrounding blanks. A name from a package other than CORE
// is found only if the table holds it in qualified form: utf8::encode has a row under its full
// name, while the bare encode has none.
std::optional<BuiltinDoc> get_builtin_documentation(std::string_view word) {
  // As in is_builtin_function, the prefix goes first so that the limits below measure the table
  // name. The longest keys show why: CORE::utf8::native_to_unicode has 29 characters and fits the
  // limit of 23 only once the 6 of the prefix are gone.
  word = strip_core(word);
  // The range covers the keys of kBuiltins, from do with 2 characters to utf8::native_to_unicode
  // and utf8::unicode_to_native with 23. It is wider than the range in is_builtin_function because
  // this table also holds the longer names. The check only saves a scan that must fail, but it has
  // to be widened whenever a longer key is added, otherwise the new row exists and is never
  // returned.
  if (word.size() < 2 || word.size() > 23) return std::nullopt;
  // The found row is copied into the optional, so the caller gets a value of its own and no
  // pointer into the table leaves this function. The null test in the condition is what makes the
  // dereference valid.
  if (const BuiltinDoc* doc = find(kBuiltins, word)) return *doc;
  // An unknown word is an ordinary result and not an error. It is reported in the same way as a
  // word of impossible length, so the caller cannot tell the two apart.
  return std::nullopt;
}

// Looks up a type constraint as it is written in source, with parameters and outer blanks allowed.
// The text is reduced to the name in front of the first bracket, trimmed, and then searched in
// kTypes. Only the outer type counts, so HashRef[ArrayRef[Int]] gives the entry for HashRef and
// says nothing about the inner types. Unlike the builtin lookup it does not strip CORE::, because
// that prefix belongs to functions.
std::optional<BuiltinDoc> get_moose_type_documentation(std::string_view text) {
  // Finding the first bracket and not the last is what selects the outermost type: in
  // HashRef[ArrayRef[Int]] it is at index 7, which leaves HashRef. What follows the bracket is not
  // examined, so an unfinished Maybe[ still leads to the entry for Maybe.
  const std::size_t bracket = text.find('[');
  // Without a bracket the whole text is the candidate name. With one, its index is also the length
  // of the part before it, so ArrayRef[Int] with the bracket at 8 keeps the 8 characters of
  // ArrayRef. A text that starts with a bracket gives an empty view, which the trimming loops and
  // the length check below both handle. The view still refers to the caller's characters, and
  // nothing is copied.
  std::string_view base = bracket == std::string_view::npos ? text : text.substr(0, bracket);
  // Compares against the six ASCII whitespace characters directly. This does not depend on the
  // locale and works for any char value, whereas std::isspace has undefined behaviour for a
  // negative char, which a byte of non-ASCII text can be. The two loops that use it check for an
  // empty view first, because front and back are not allowed on one; text made only of blanks
  // shrinks to nothing. Trimming comes after the cut so that blanks before the bracket go too:
  // Maybe [Str] is first cut to Maybe with a trailing blank, then to Maybe.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!base.empty() && blank(base.front())) base.remove_prefix(1);
  while (!base.empty() && blank(base.back())) base.remove_suffix(1);
  // The shortest keys in kTypes have 3 characters, such as Any and Int, and the longest have 10,
  // such as FileHandle and InstanceOf. The check must follow the trimming, since blanks would
  // otherwise count towards the length: Int with four blanks on each side has 11 characters and
  // would be refused. It also catches the empty name. As with the builtins, a longer key needs a
  // higher limit here.
  if (base.size() < 3 || base.size() > 10) return std::nullopt;
  // The comparison is case-sensitive, so str does not find Str. A name joined to others, such as
  // Str|Undef, is compared as one word and matches no row. On a hit the entry is copied out, as in
  // get_builtin_documentation.
  if (const BuiltinDoc* doc = find(kTypes, base)) return *doc;
  // Names of fitting length that are not in the table end here, which includes class names and
  // types defined by the user, so an empty result does not mean that the constraint is invalid.
  return std::nullopt;
}

// Checked at compile time, so a row lost or added by accident stops the build. A deliberate change
// has to update the number here and the count in the comment at the top of the file. Only the
// number of rows is checked: a duplicate name, or one longer than the limit in
// get_builtin_documentation, would still compile.
static_assert(std::size(kBuiltins) == 138);
// Guards the type table in the same way. std::size gives the number of elements and not bytes, so
// the figure is simply the number of rows. The limits of 3 and 10 in get_moose_type_documentation
// are not covered by it and need a separate look when a type is added.
static_assert(std::size(kTypes) == 28);
// This count is independent of the 138 above, since the list is maintained separately from the
// documentation rows. Adding a name here means changing this number and, if the name has fewer
// than 2 or more than 7 characters, the limits in is_builtin_function.
static_assert(std::size(kCoreBuiltins) == 42);

} // namespace vandrel::semantic::docs
