$x =~ tr/a-z/A-Z/;
y/a//d;
tr{a} {b}r;
