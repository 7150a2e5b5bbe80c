(source_file (my_declaration (variable $ x)(number 1)) (data_section __END__))
