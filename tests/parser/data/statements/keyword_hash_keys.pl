if => 1, unless => 2;
method => 1;
print => 1;
AUTOLOAD => 1;
if => 1 if $x;
