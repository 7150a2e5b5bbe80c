foo(ref $x or $y);
$_[3](sysseek $_[0], $_[1], $_[2] or ());
defined (sysread $pr, $buf, 10
         and return);
