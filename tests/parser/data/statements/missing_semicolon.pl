my $x = 1
my $y = 2;
print $x
if ($y) { print 1 }
sub f { 1 }
f()
