(source_file (expression_statement (match (variable $ x) (regex "/(a+)+/" ""))) (expression_statement (substitution (variable $ y) "((ab)*)*" "z" "")))
