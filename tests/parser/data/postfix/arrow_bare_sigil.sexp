(source_file (expression_statement (variable $ x)) (expression_statement (variable $ y)))
