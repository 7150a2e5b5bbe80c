for my $x (@list) { }
foreach my $x (@list) { }
for $x (@list) { }
for (my $i = 0; $i < 3; $i++) { }
for (@list) { }
foreach (@list) { print; }
for our $y (1 .. 3) { } continue { }
foreach $x (@list) { }
for (;;) { last }
