(source_file (goto (function_call_expression (function))) (goto (identifier LABEL)) (goto (variable $ target)))
