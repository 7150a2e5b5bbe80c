my $x = undef;
sub todo { ... }
