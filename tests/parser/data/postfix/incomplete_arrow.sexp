(source_file (expression_statement (ERROR "Incomplete arrow expression" (variable $ obj))) (if (number 1) (block )) (expression_statement (ERROR "Incomplete arrow expression" (variable $ x))))
