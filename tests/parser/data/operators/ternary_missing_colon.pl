$a ? $b ;
$next = 1;
