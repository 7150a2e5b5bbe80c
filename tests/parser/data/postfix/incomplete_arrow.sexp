(source_file (expression_statement (method_call (variable $ obj) else ())) (expression_statement (ERROR "Incomplete arrow expression" (variable $ x))))
