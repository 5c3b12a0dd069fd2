// An executable that only exists to be read by the version-resource test.
int main() { return 0; }
