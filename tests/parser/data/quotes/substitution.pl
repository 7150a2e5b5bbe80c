$x =~ s/a/b/g;
$x =~ s{a} {b}e;
s{a} # why
 {b}x;
$x =~ s/x/'a\/b'/;
