$x =~ /foo/;
$x !~ /foo/i;
$x =~ s/a/b/g;
$x !~ s{a}{b};
$x =~ tr/a-z/A-Z/;
$x =~ y/a//d;
$x =~ $re;
$x =~ m/a/ == 1;
@list = grep { $_ =~ qr/\d/ } @all;
