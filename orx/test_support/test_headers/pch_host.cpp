// Hosts the test programs' precompiled header (orx_test_headers).
int main() { return 0; }
