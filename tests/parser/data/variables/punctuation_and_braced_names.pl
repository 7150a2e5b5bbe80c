# Punctuation variables in forms that look like dereferences, and a braced
# name that holds a reference or a qualified call. Checked with
# perl -MO=Deparse,-p:
#   unless (@$) { ... }                       the array named `$`
#   split(/ /, $(, 0); split(/ /, $), 0)    `${(}` and `${)}` are `$(` and `$)`
#   doit(@$cmd, $dir)                         `@${cmd}` dereferences `$cmd`
#   ${Foo::Bar::decode(substr($v, 7));}       a block calling a qualified sub
unless (@$) { print 1 }
my @groups = split(/ /, ${(});
my @effective = split(/ /, ${)});
doit(@${cmd}, $dir);
my $decoded = ${Foo::Bar::decode(substr($v,7))};
