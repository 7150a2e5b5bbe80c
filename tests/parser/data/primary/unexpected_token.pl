my $x = ->;
