$x =~ tr/a/b/x;
$y =~ y/a/;
print 1;
