my $y = foo Bar $x;
as Undef | Num;
my $o = foo Bar->new;
# `from` is a declared sub (Type::Tiny imports it): a call that takes the list.
sub from;
coerce PageRangeArray from PageRange, q{ [ split /-/, $_ ] };
my $chain = new Font::TTF::Mort::Chain->new;
