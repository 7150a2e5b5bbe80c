(source_file (expression_statement (indirect_call foo (identifier Bar) ((variable $ x)))))
