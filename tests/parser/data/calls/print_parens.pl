print($fh "x");
print({$fh} "x", "y");
print({*STDERR} "x");
print($x);
print($x, $y);
print();
say($fh "x");
