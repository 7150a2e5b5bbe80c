sub f { return; }
sub g { return $x if $y; }
sub h { return wantarray ? @a : $a[0]; }
not not $a;
$a and $b and $c;
$a or $b xor $c;
