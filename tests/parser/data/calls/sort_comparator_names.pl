my @s = sort by_len @words;
my @k = sort by_num keys %h;
my @v = sort keys %h;
my @r = sort $cmp @list;
my @u = sort uniq(@x);
my @z = sort @x;
my @q = sort { $a <=> $b } @x;
