# A terminator line with trailing blanks is a body line, as perl reads it.
print <<EOT;
hello
EOT 
print "not code";
EOT
my $x = 1;
print <<"";
body
  
more

$x++;
