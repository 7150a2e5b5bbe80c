(source_file (ERROR "expected expression, found \',\' at position 14") (expression_statement (call print ((heredoc_interpolated "B" "body b")))))
