(source_file (my_declaration (variable @ a)(array (string "a") (string "b"))))
