print $fh 1 or warn(2);
print $fh join(",", @a), "\n";
print $x eq "a";
print $fh <<EOT;
body
EOT
print $x if $y;
print $total x 3;
print $fh sprintf("%d", 1);
