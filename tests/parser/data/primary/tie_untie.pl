my $obj = tie my %h, 'Tie::Hash', 1, 2;
my $arr = tie @a => 'X';
my $gone = untie %h;
my %k = (tie => 1, untie => 2);
