(source_file (ERROR "expected expression, found \'->\' at position 8"))
