$total = $a + $b - $c * $d / $e % $f ** $g . $h x 2;
$ok = $a == $b && $c != $d || $e eq $f and $g ne $h or not $i;
