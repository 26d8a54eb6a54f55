// Does nothing: the cost of starting any program under Wine, as a floor to
// measure the real program's start against.
int main() { return 0; }
