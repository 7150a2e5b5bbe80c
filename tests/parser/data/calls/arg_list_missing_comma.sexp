(source_file (ERROR "expected \')\', found number at position 6") (block ) (expression_statement (function_call_expression (function))))
