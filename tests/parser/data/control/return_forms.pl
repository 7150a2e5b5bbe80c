sub f {
  return;
  return if $x;
  return or die;
  return not $x;
  return ($a, $b);
  return 1, 2;
  return $x unless $y;
  return }
