(source_file (expression_statement (method_call (block (expression_statement (number 1))) foo ())) (block ) (if (variable $ x) (block )) (block (my_declaration (variable $ y)(number 1))))
