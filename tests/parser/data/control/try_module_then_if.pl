# With a try module that ends the statement at the brace, an `if (...) {`
# after the catch block is the next statement, not a modifier
# (perl -c accepts it; Deparse shows the `if` as its own statement).
use Syntax::Keyword::Try;
try { $yaml = load($file); } catch { $error = $@; }
if (defined($error)) { $error =~ s/ at .*$//; }
unless (ref $yaml eq 'HASH') { return; }
