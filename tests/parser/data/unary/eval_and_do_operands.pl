print eval 'f($n)', "\n";
eval $tmp or die $@;
$lhs = eval "$e" || 0;
if (eval $IO::Socket::VERSION < 1.35) { 1 }
my %h = (ord eval $c => $_);
my $v = eval '$' . $class . '::x' || '*';
do 'dumpvar.pl' || die $@;
print do "f", 1;
my $r = eval { 1 } || 2;
return eval if 1;
