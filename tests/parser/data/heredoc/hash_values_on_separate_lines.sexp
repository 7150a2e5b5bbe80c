(source_file (my_declaration (variable % h)(hash ((string "a") (heredoc_interpolated "A" "alpha")) ((string "b") (heredoc_interpolated "B" "beta")))))
