(source_file (if (number 1) (block (expression_statement (function_call_expression (function))))) (if (number 1) (block )))
