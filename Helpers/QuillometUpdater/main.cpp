// QuillometUpdater --plan PLAN --parent-pid PID [--ready-file FILE]
#include <string>
#include <vector>

#include "QuillometUpdater.hpp"

int main(int argc, char** argv)
{
    return QuillometUpdater::main(std::vector<std::string>(argv + 1, argv + argc));
}
