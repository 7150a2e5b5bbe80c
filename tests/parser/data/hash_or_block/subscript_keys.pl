# Keys of hash subscripts: keyword and quote-operator barewords, key lists.
$h{if}; $h{eval}; $h{cmp}; $h{and}; $h{tie}; $h{untie}; $h{local};
$h{q}; $h{tr}; $h{y}; $h{qw};
@h{qw,a b,}; $h{eval, 1}; $h{s => 1};
$h{foo}{bar}; $h->{-foo}; @h{qw(a b)}; $h{$k}; $h{"a$b"}; $h{ f() };
$h{shift}; $h{time}; $h{__FILE__}; $h{return}; $h{shift()};
