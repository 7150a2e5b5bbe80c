my %h = (
    a => <<A,
alpha
A
    b => <<B,
beta
B
);
