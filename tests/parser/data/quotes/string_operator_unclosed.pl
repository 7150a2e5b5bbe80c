my $s = q(never closed;
