my @a = (0 .. $#+);
my $n = $#-;
@captures = () if $#+ == 0;
my $v = ${ ref($self) . "::VAR" };
