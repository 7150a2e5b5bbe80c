(source_file (ERROR "Invalid syntax at position 15: Expected \'>\' to close angle bracket construct"))
