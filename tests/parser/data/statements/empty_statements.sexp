(source_file (block ) (block ) (block ) (block ))
