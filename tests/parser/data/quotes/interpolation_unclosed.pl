my $a = "value ${name";
my $b = "hash $h{a";
my $c = "deref $r->[1";
my $d = "escaped \$h{a";
my $e = "fine $h{a}[0] ${x} $";
