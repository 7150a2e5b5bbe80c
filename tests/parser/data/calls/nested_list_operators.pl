my $t = Timer::after $delay, 0, Cb::make;
$v = quote strip_tail expand $row->[1];
$A->[1] = escape trim_tail expand_tabs $A->[1];
my $s = escape trim_tail expand_tabs 'x', 2;
my $n = (uniq map $_->name || '', @tables) > 1;
my @m = uniq map $_ * 2, @list;
my $w = AE::idle Coro::rouse_cb;
my $main = Coro::new Coro::;
