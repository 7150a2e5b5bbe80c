my $c = caller ++$x;
my $d = caller --$x;
my $e = caller++;
undef($x);
undef $x;
my $u = undef;
my $w = undef($h{a})->[0];
