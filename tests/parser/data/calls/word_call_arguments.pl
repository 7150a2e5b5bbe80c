croak sprintf "bad %s", $x;
carp join "\n", @messages;
confess usage unless defined $c;
return _succeed wantarray, $textref;
import Pod::Usage;
import POSIX 'floor';
autoflush STDOUT 1;
my $t = Tgetent Term::Cap { TERM => undef };
Carp::croak join '', "a", "b";
Getopt::Long::Configure qw(no_ignore_case);
around BUILDARGS => sub { 1 };
open(FROM, "<", $f) or goto fail_open;
next();
my %v12 = (v12 => 1);
my $s = $self->one(_spf <<'CODE', $dir);
body
CODE
use lib map { "$_/lib" } @dirs;
use constant ZIP64 => pack "v", 1;
