$obj->${\ "name" }(1, 2);
$obj->${ \"name" };
$obj->$$ref(3);
$obj->${$ref}(4);
$self->${\ $self->can('x') }->{k};
$obj->${\ "x"}->${\ 'y'}(5);
my @r = map { $_->${\ "n"} } @list;
