if ($k eq'x') { 1 }
print 'a' if $k ne'y';
s/".*?"/"<S>"/g;
my @w = qw\a b\;
s/'.*?'/'<S>'/g;             # single quoted (doesn't handle escapes)
s/".*?"/"<S>"/g;             # double quoted (doesn't handle escapes)
