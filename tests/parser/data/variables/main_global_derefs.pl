sub AUTOLOAD {
    goto &$::AUTOLOAD if defined &$::AUTOLOAD;
}
our ($list, $h);
print @$::list, %$::h;
my $code = \&$::AUTOLOAD;
