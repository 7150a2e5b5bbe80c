(source_file (ERROR "expected expression, found \',\' at position 8") (sub after ()(block (expression_statement (number 1)))) (my_declaration (variable $ z)(number 3)))
