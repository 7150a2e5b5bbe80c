/foo/ and print;
