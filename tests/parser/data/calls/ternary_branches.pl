my $a = $c ? print "a" : 0;
my $b = $c ? print $fh "a" : print STDERR "b";
my $d = $c ? foo { 1 } : 0;
my $e = $c ? map { $_ } @x : ();
my $f = $c ? sort by_len @w : ();
