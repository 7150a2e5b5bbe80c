wantarray ? @r = run() : $r[0] = run();
$list ? @r = f() : $r = f();
my $v = $c ? $a = 1 : $b = 2;
$c ? $h{a} .= 'x' : $h{b} .= 'y';
