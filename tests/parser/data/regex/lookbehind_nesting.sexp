(source_file (ERROR "Invalid syntax at position 50: Regex lookbehind nesting too deep") (expression_statement (match (variable $ y) (regex "/(?<=a)(?<=b)(?<=c)/" ""))))
