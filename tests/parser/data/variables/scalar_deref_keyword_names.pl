my ($field, $my, $method, @fields);
push @fields, shift @$$field;
push @fields, @$$field;
my %copy = %$$my;
print @$$method{'a'}, "\n";
