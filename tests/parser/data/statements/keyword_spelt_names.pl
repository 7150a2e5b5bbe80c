field: for my $f (@f) { next field if $f; last field }
default: { 1 }
sub else { 1 }
sub elsif { 2 }
print $stdout my $line = 1;
try_repeat { 1 } foreach => \@addrs, until => sub { 1 };
my %h = (not => 1, if => 2);
