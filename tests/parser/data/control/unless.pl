unless ($a) { }
unless ($a) { } elsif ($b) { } else { }
unless (my $x = f()) { }
