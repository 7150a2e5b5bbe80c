# Failed variables end their statement; parsing goes on.
&foo(1 2);
$x ::;
my ($a $b);
my ($c, ($d $e));
ok();
