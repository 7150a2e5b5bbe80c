package Fixture::Crlf;
use strict;
my $x = <<EOT;
body
EOT
sub f { my ($a) = @_; return $a =~ s/\r//gr }
print f($x);
1;
