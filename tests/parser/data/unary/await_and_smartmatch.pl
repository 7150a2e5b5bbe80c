await $promise;
my $r = await fetch($url);
$obj->await;
my %h = (await => 1);
$x = await;
