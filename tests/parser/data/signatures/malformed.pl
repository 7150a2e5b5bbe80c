my $a = sub ($x foo) { };
my $b = sub ($self: $x: $y) { };
print "next";
