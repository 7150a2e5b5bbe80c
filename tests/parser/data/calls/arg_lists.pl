foo();
foo(a => 1, b => 2);
foo(my $x);
foo(my => 1);
foo(1,,, 2);
foo(1,, => 2);
foo(a => => 1);
my @x = map({ $_ } @x);
foo(1, 2,);
