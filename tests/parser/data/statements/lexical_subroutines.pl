my sub inner { 1 }
state sub { }
our sub shared { }
