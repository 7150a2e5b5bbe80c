print <DATA>;
__DATA__
line one
line two
