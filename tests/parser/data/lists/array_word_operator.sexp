(source_file (expression_statement (assignment_assign (variable $ r) (array (binary_or (number 1) (number 2))))) (expression_statement (assignment_assign (variable $ ok) (number 1))))
