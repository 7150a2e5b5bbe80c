%oldcfg = ( %{ local @INC = q(.); do $cfg } );
my @x = @{ my $r = f(); $r };
my $y = ${ $ref };
