my $a = sub ($x = 1, $y) { };
my $b = sub (@rest, $z) { };
my $c = sub (%h, @a) { };
