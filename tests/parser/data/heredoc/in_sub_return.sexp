(source_file (sub f ()(block (return (binary_. (heredoc_interpolated "EOT" "body") (string_interpolated "\"tail\""))))) (expression_statement (function_call_expression (function))))
