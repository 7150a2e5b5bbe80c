push @{$fin->{-and}}, $c;
my $o = $q->{-or};
my $n = { -not => 1, -and => [1], -or => [2] };
my $x = $q->{-xor} // $q->{-not} // $q->{-lt};
