map { 1
