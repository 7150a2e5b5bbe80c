(source_file (my_declaration (variable $ x)(undef)) (sub todo ()(block (expression_statement (ellipsis)))))
