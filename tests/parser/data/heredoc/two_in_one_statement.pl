print <<A, <<B;
a
A
b
B
print "after";
