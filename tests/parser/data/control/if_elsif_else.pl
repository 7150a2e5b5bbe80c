if ($a) { f() }
if ($a) { } elsif ($b) { } elsif ($c) { } else { }
if (my $x = f()) { }
if ($a) { } if ($b) { }
