# perl rejects the statements with a comma list between `?` and `:` (the
# fourth and fifth); the parser reads them leniently, the list as that branch.
# A word before `=>` is a string there too, as perl's tokenizer reads it.
$a ? $b : $c ? $d : $e;
$a ? $b = 1 : $c;
my %h = $c ? (a => 1) : (b => 2);
f($c ? a => 1 : b => 2);
$x = $c ? 1, 2 : 3;
print $ok ? "yes" : "no", "\n";
