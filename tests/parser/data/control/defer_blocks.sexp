(source_file (defer (block )) (block (defer (block (expression_statement (function_call_expression (function))))) (expression_statement (function_call_expression (function)))))
