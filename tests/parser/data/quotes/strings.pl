my @s = ('single', "double $x", q{q}, qq{qq $y}, `ls`, qx(ls -l), v1.2.3, 42);
