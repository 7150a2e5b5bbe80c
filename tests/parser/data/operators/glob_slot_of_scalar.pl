# *$f{HASH} is the slot of the glob in $f; $a *$f{k} multiplies by an element.
print *$f{HASH}, $a *$f{k}, *{$f}{CODE}, *$f;
