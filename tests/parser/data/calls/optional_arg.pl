my $r = length > 5;
my $d = defined &foo;
my @l = (lc, 1);
my $t = ref $x eq 'HASH';
my $n = length $s < 3;
my $c = CORE::length > 5;
my $u = uc $name . "x";
