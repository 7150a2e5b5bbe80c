a() or b() xor c();
close $fh or die;
f() and g() or h();
