$obj->new;
$obj->$m(1);
$obj->SUPER::new();
$obj->if;
$obj->cmp(2)->and;
Foo::Bar->new(x => 1)->run;
$obj->method->[0]{k};
