if (my $host = shift or $self->{host}) { 1 }
while (my $l = <$fh> and $ok) { 1 }
for (my $i = f() or 0; $i; $i--) { }
