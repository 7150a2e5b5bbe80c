(source_file (expression_statement (assignment_assign (variable $ r) (array (number 1) (number 2)))) (expression_statement (assignment_assign (variable $ s) (number 3))))
