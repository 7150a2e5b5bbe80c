use List::Util qw(uniq);
my %h;
my @r = uniq sort
  map { lc } keys %h;
my @k = uniq sort keys %h;
