(source_file (ERROR "expected Comma, found Some(Semicolon) at position 6") (expression_statement (number 1)))
