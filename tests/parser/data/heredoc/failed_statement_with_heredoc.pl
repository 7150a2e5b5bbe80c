my $x = <<A . ,;
body a
A
print <<B;
body b
B
