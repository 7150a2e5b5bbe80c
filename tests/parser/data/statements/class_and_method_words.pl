class->new;
method => 1;
method->foo;
