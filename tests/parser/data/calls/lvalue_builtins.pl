substr($s, 0, 1) = "x";
vec($v, 0, 1) |= 1;
pos($s) = 0;
pos $s = 0;
pos = 0;
substr $s, 1, 2, = "x";
