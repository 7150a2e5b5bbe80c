class Point {
  field $x;
  ADJUST { $x = 1; }
}
