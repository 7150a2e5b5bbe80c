(source_file (my_declaration (variable $ t)(heredoc_indented_interpolated "EOT" "four\ntwo\n\ttab\n  six")) (expression_statement (call print ((variable $ t)))))
