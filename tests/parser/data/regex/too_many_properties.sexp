(source_file (ERROR "Invalid syntax at position 257: Too many Unicode properties in regex (max 50)") (expression_statement (call print ((number 1)))))
