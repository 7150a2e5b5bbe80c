(source_file (expression_statement (assignment_assign (variable @ a) (array (number 1) (number 2)))) (expression_statement (assignment_assign (variable $ b) (number 3))))
