my @m = map { y/_/-/; lc } @k;
my @g = grep { s/^x//; 1 } @l;
@$attrs{map { y/_/-/; lc "data-$_" } keys %$data} = values %$data;
my $s = $h{s} + $h{y};
