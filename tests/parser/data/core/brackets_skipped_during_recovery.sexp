(source_file (sub first ()(block (ERROR "expected expression, found \',\' at position 32") (return (variable $ h)))) (sub second ()(block (expression_statement (number 2)))))
