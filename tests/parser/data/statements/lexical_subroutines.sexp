(source_file (sub inner ()(block (expression_statement (number 1)))) (anonymous_subroutine_expression (block )) (sub shared ()(block )))
