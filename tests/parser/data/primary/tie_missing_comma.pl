my $t = tie %h;
