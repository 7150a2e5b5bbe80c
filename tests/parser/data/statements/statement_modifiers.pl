foo() for 1, 2, 3;
print "x" if $debug;
$i++ while $i < 10;
next unless $ok;
say "a" foreach @list;
$x = 1 until $done;
