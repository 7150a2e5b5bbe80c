}
print 1;
