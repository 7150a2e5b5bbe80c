$x = ;
$a || ;
$y * ;
$z = sub foo {}
$w = sub { 1 };
$v = my $u;
