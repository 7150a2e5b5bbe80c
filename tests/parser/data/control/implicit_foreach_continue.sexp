(source_file (foreach (variable $ _) (variable @ list) (block ) (block )))
