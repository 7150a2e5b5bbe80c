class Point;
field $x :param = 0;
ADJUST {
  $x //= 1;
}
method x { $x }
