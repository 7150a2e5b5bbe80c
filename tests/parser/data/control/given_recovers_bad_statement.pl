given ($x) { when (1) { } $x = = 1; b(); }
after();
