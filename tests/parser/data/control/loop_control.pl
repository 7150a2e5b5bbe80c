next LINE;
last;
redo END;
next $label;
open(my $fh, '<', $f) or next;
last if $done;
