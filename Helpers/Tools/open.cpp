// The launcher: "open -n APPLICATION" starts a new instance of an application bundle, the
// executable its Info.plist names, detached in a session of its own with standard input and
// output on /dev/null, and returns at once. Status 1 and one line on standard error when the
// bundle has no executable or it cannot be started.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "updater/ApplicationBundle.hpp"

extern char** environ;

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "-n") {
        std::cerr << "Usage: open -n APPLICATION\n";
        return 1;
    }
    const std::filesystem::path bundle = argv[2];
    std::string executable;
    try {
        executable = ApplicationBundle::executablePath(bundle).string();
    } catch (const std::exception& error) {
        std::cerr << "open: " << bundle.string() << ": " << error.what() << "\n";
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    std::string name = executable;
    char* const arguments[] = {name.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        std::cerr << "open: cannot start " << executable << ": " << std::strerror(error) << "\n";
        return 1;
    }
    return 0;
}
