$obj->else;
$x->
