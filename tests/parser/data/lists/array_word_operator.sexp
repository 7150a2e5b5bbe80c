(source_file (ERROR "expected \']\', found \'or\' at position 8") (block ) (expression_statement (assignment_assign (variable $ ok) (number 1))))
