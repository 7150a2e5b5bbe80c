# Declarations used inside expressions.
foo(my $x = 1);
print my $y;
(my @a) = @_;
foo(my ($m, $n) = @_);
if ((my $z = f()) > 1) {}
foo(my $k == 1);
foo(state $count = 0);
foo(our $VERSION = 1);
foo(local $_ = 1);
foo(local ($h{a}) = 1);
foo(local ($x) = 1);
