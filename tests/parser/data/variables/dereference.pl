# Unbraced and braced dereferences and array-end forms.
$$x; @$x; %$x; $$x[0]; $$h{key};
${ $x }; @{ $x; }; %{ $h->{a} }; ${ \ 'str' };
${Foo::bar}; ${name}[0];
$#{$r}; $#$r; $#{ $x; };
@{$r}[1, 2]; @$r{qw(a b)};
