my @a = qw(a b
  c # comment
  d);
my @b = qw/x  y/;
my @c = qw<>;
