foo(!);
bar(not);
$x = \;
