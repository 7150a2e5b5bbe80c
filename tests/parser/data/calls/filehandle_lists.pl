my $a = print $fh "a", "b";
my $b = print STDERR "x";
my $c = printf STDOUT "%s\n", $x;
my $d = print $x, $y;
my $e = print $fh;
