tie my %h, 'Tie::StdHash';
tie(%h, 'C', 1, 2,);
tie %h, 'C', 1;
untie %h;
