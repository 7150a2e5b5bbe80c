(source_file (use strict) (use warnings) (use v5.36) (use 5.010_001) (use utf8) (no warnings ('redefine')) (no warnings (qw(once redefine))) (no strict (qw(refs))) (no strict) (no strict (q/vars/)))
