# Braces in term position that hold a block.
my $one = { $x };
my $odd = { 1, 2, 3 };
my $stmts = { foo(); bar() };
my $kw = { if };
my $sub = sub { $_[0] };
