print <<A; print <<B;
first
A
second
B
