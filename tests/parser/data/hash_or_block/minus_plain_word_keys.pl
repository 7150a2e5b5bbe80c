my $v = $h->{-foo} // $h{-bar};
$h{-shift}; $h->{-time}; $h{- foo}; $h{ -foo }; $h{-__PACKAGE__}; $h{-return};
@h{-foo}; $h->{-foo}{-bar}[0]; $h{-foo}{-bar} = 1;
my $r = { -foo => 1, -bar => [2] };
