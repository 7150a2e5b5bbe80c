# Plain, package-qualified and special-name variables of every sigil.
$x; @ARGV; %ENV; *STDOUT; *{"main::foo"};
$Foo::Bar::baz; $::x; $main::; @Foo::list;
$!; $@; $?; $0; $1; $^W; $/; $_; @_; %+; @-; $$;
$#arr; $#Foo::bar; ${^NAME}; @{^CAPTURE}; ${name};
