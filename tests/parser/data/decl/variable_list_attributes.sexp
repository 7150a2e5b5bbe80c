(source_file (my_declaration ((variable $ p) (variable $ q)) (attributes shared)(array (number 1) (number 2))) (our_declaration ((variable $ x) (variable $ y)) (attributes shared)))
