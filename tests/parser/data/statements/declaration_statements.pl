my $x => 1;
my $x or die;
our @list = (1, 2);
