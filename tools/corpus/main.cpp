// vandrel-corpus: runs the lexer over real Perl files. (Stub: being written.)
int main() { return 0; }
