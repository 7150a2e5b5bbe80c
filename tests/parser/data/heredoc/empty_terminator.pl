print <<"";
until the empty line

print 1;
