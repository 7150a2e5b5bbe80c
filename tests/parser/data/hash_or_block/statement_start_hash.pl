{ quick => 1, full => 2 }->{$mode} or die "bad mode";
{ 'a', 1, 'b', 2 }->{$k};
{ name => 'x' };
{ $x => 1 }
{ print "block" }
