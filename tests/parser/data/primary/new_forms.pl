my $a = new Foo 1, 2;
my $b = new Foo(1);
my $c = new(1);
my %d = (new => 1);
my @e = (new);
