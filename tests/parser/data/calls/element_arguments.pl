sub xclose { }
sub drop_key { }
undef $h{k}[1];
undef $a[0]{p};
undef $$t[0];
undef $h {k};
xclose $a[0]{p};
xclose $h{k}, 1;
drop_key $$r{x};
