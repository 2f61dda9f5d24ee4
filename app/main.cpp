// The program's entry (to be built).
int main() { return 0; }
