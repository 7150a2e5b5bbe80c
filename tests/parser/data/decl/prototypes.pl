sub f(\[$@]) { }
sub g($$;@) { }
sub h(\%$) { }
