/*
 * The constructor makes the certificate files in a temporary folder, starts a Python server as a
 * child process and waits until that server's port file appears; url() then builds addresses from
 * the port read there. Tests change what is served by writing or removing files below root() while
 * the server runs, so the process itself needs no further calls. The environment variable is set
 * at the end of construction, so create the object before the code under test makes a request.
 */
#pragma once
// A local HTTPS server for the updater tests: 127.0.0.1 only, with a certificate authority and
// server certificate made for the test (its CA becomes SSL_CERT_FILE while the server runs).
// Serves the files below root(); "NAME.redirect" makes NAME answer with a redirect.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "UpdaterTestSupport.hpp"
#include "updater/CommandRunner.hpp"

extern char** environ;

namespace UpdaterTest {

class LocalHttpsServer {
public:
    LocalHttpsServer()
    {
        fs::create_directories(root());
        const std::string tests = std::string(QUILLOMET_SOURCE_DIR) + "/Tests/updater/";
        const CommandResult made =
            CommandRunner::run("/bin/bash", {tests + "make_test_certificate.sh", folder_.path().string()});
        // ASSERT_ macros can't be used in a constructor, so the failure is recorded and the
        // constructor returns. pid_ is still -1 then, which tells the destructor that there is no
        // process to end.
        if (made.status != 0) {
            ADD_FAILURE() << "no test certificate: " << made.standardError;
            return;
        }
        const std::string portFile = (folder_ / "port").string();
        std::vector<std::string> arguments{"python3",
                                           tests + "https_server.py",
                                           root().string(),
                                           (folder_ / "server.pem").string(),
                                           (folder_ / "server.key").string(),
                                           portFile};
        // argv holds bare pointers into the strings of arguments, so that vector must stay
        // unchanged until the spawn call returns.
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // posix_spawn returns its error number directly, and pid_ can't be relied on after a
        // failure, so it goes back to -1 for the destructor.
        if (::posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "the test server did not start";
            pid_ = -1;
            return;
        }
        // 200 waits of 50 ms give the server about ten seconds to write its port.
        for (int i = 0; i < 200 && !fs::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        port_ = readBytes(portFile);
        if (port_.empty())
            ADD_FAILURE() << "the test server did not answer";
        ::setenv("SSL_CERT_FILE", (folder_ / "ca.pem").c_str(), 1);
    }
    ~LocalHttpsServer()
    {
        ::unsetenv("SSL_CERT_FILE");
        // A pid of -1 must not reach kill, which would then signal every process the user may
        // signal. waitpid reaps the child, so the server has ended before folder_ is destroyed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    fs::path root() const { return folder_.path() / "root"; }
    fs::path caFile() const { return folder_.path() / "ca.pem"; }
    // https://127.0.0.1:PORT + path (path starts with "/").
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return "https://" + host + ":" + port_ + path;
    }
    // Writes a file to be served at `path`.
    void serve(const std::string& path, const std::string& bytes) const
    {
        // The leading slash has to go: joining root() with an absolute path would yield that path
        // alone. "/a/b.json" becomes root()/a/b.json.
        const fs::path file = root() / path.substr(1);
        fs::create_directories(file.parent_path());
        writeBytes(file, bytes);
    }
    void redirect(const std::string& path, const std::string& location) const { serve(path + ".redirect", location); }
    void remove(const std::string& path) const
    {
        // Either form of the name may be absent, and the error code keeps a failed removal from
        // throwing.
        std::error_code ignored;
        fs::remove(root() / path.substr(1), ignored);
        fs::remove(root() / (path.substr(1) + ".redirect"), ignored);
    }

private:
    TempFolder folder_;
    pid_t pid_ = -1;
    std::string port_;
};

}  // namespace UpdaterTest
