(source_file (my_declaration (variable $ s)(string "q(never closed;
")))
