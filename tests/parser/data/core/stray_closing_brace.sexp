(source_file (ERROR "expected expression, found \'}\' at position 0") (expression_statement (call print ((number 1)))))
