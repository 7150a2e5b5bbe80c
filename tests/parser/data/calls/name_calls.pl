foo(1, 2);
Foo(1);
Foo::bar();
print("x");
send(SOCK, $m, 0);
exec("ls");
foo(1)->[0];
