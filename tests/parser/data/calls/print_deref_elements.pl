use feature 'say';
print $$t[0], 1;
print $$h{k};
print ${$r}[0];
print $$t [1];
say $$h{k}, "\n";
print $fh @list;
print {$fh} 1;
print STDERR 2;
