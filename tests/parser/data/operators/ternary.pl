$a ? $b : $c ? $d : $e;
$a ? $b = 1 : $c;
my %h = $c ? (a => 1) : (b => 2);
f($c ? a => 1 : b => 2);
$x = $c ? 1, 2 : 3;
print $ok ? "yes" : "no", "\n";
