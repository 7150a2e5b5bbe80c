(source_file (ERROR "Invalid syntax at position 6: Invalid substitution modifier \'q\'. Valid modifiers are: g, i, m, s, x, o, e, r") (expression_statement (call print ((number 1)))))
