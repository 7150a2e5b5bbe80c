# A quoted label is taken as written: only a backslash before the quote
# itself escapes, so this body ends at the line `A\tB`, as perl reads it.
print <<"A\tB";
body
A\tB
print 1;
