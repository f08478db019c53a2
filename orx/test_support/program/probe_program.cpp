// A program for the tests of the program starter: writes its argv[0], its arguments and the
// values of the variables it is asked for (an argument "$env:NAME"), one per line, to the file
// named by its first argument, and exits with the code of its second (with too few arguments it
// says so on its standard error and exits with 2).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("probe: too few arguments\n", stderr);
        return 2;
    }
    std::ofstream out(argv[1]);
    out << argv[0] << "\n";
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.compare(0, 5, "$env:") == 0) {
            const char* value = std::getenv(argument.c_str() + 5);
            out << (value ? value : "<unset>") << "\n";
        } else {
            out << argument << "\n";
        }
    }
    return std::atoi(argv[2]);
}
