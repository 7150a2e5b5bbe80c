while (my $line = <$fh>) { }
while () { last; }
while ($i < 3) { $i++ } continue { print $i; }
until ($done) { } continue { }
until (my $x = f()) { }
