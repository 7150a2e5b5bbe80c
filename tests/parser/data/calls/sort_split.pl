my @a = sort by_len @words;
my @b = sort $cmp @list;
my @c = split /,/, $line;
my @d = grep /x/, @a;
my @e = map /(\d+)/, @a;
my @f = grep ++$i, @list;
my @g = sort @words;
