(source_file (my_declaration (variable $ v)(ERROR "Incomplete arrow expression" (variable $ obj))) (expression_statement (function_call_expression (function))))
