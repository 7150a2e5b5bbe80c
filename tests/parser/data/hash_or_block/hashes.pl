# Braces in term position that hold a hash.
my $empty = {};
my $pairs = { a => 1, b => 2 };
my $trailing = { a => 1, b => 2, };
my $even = { 1, 2 };
my $nested = { a => { b => [1, 2] } };
f({ a => 1 }, 2);
return { name => $n } if $n;
