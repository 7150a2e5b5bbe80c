$x =~ m{a{b}c}x;
$x =~ /a\/b/i;
my $re = qr/(?{ 1 })/;
my $pp = qr{(??{ $inner })};
$x =~ m /spaced/;
