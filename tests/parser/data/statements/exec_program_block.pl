exec {$prog} @args;
exec { $cmd[0] } @cmd or die;
system { "sh" } "sh", "-c", $x;
my $rc = system("ls");
exec "ls";
