my $y = foo Bar $x;
as Undef | Num;
my $o = foo Bar->new;
# `from` is a sub Type::Tiny imports: a call that takes the list.
coerce PageRangeArray from PageRange, q{ [ split /-/, $_ ] };
my $chain = new Font::TTF::Mort::Chain->new;
