ok $x == 1, 'name';
is $x =~ /re/, 1;
ok $x eq 'a', 'eq';
cmp_ok $got . 'x', 'y';
like $x++, 1;
foo $x ? 1 : 2;
