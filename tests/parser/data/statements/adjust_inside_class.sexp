(source_file (class Point (block (field_declaration (variable $ x)) (method_declaration_statement (bareword) (block (expression_statement (assignment_assign (variable $ x) (number 1))))))))
