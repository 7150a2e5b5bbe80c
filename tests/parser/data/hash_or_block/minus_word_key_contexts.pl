my $v = $$q{-lt}; my @t = @q{-lt};
$q->{-lt}++; delete $q->{-lt}; exists $q{-le};
my %h = %$q{-lt}; my $w = ${$q}{-lt};
$q->{ -lt } = $q->{-lt } . $q->{ -lt};
if ($q->{-lt} lt $q->{-gt}) { 1 }
my $u = $a[0]{-lt}; my $k = $q->{-lt}->{-lt};
