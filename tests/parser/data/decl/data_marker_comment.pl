1;
__DATA__	## DEFAULT HINTS
not code: <<>> here
