(source_file (expression_statement (identifier foo)) (expression_statement (ambiguous_function_call_expression (function) (variable $ x))))
