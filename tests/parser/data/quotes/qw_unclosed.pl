my @a = qw(a b
