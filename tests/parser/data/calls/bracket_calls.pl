my $n = push [1], 2;
my $v = foo [1];
my $s = scalar [1, 2];
