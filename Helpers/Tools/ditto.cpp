// The copy tool: "ditto SOURCE DESTINATION" copies SOURCE to DESTINATION (merging into it when
// it is an existing folder), keeping modes, symbolic links and times. The copy itself is
// coreutils' cp in archive mode, started directly without a shell.
#include <unistd.h>

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
        std::cerr << "Usage: ditto SOURCE DESTINATION\n";
        return 1;
    }
    char cp[] = "/usr/bin/cp";
    char archive[] = "-a";
    char noTargetFolder[] = "-T";
    char endOfOptions[] = "--";
    char* const arguments[] = {cp, archive, noTargetFolder, endOfOptions, argv[1], argv[2], nullptr};
    ::execv(cp, arguments);
    std::cerr << "ditto: cannot start " << cp << ": " << std::strerror(errno) << "\n";
    return 1;
}
