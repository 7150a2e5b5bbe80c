my $f = sub ($x, $y = 1, @rest) { $x };
my $g = sub (:$name = 'n', %opts) { };
my $h = sub ($self: $arg) { };
my $p = sub ($$) { };
