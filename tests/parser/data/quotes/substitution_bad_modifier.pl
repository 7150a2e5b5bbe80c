$x =~ s/a/b/q;
print 1;
