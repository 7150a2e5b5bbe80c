(source_file (expression_statement (ambiguous_function_call_expression (function) (number 1))) (expression_statement (function_call_expression (function))))
