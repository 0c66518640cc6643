/*
 * Runs a private X server as a child process, and shell commands for the tests. The child reports
 * its display number through a pipe; the parent reads up to the newline and points DISPLAY at that
 * server, so commands run later reach it too. The process id is kept until stop() ends and reaps
 * the child, which the destructor also does.
 */
#include "tests/video/xvfb_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

bool program_on_path(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

XvfbServer::~XvfbServer() { stop(); }

bool XvfbServer::start(std::string& error, const char* screen)
{
    int fds[2];
    if (pipe(fds) != 0) {
        error = "pipe failed";
        return false;
    }
    pid_ = fork();
    if (pid_ < 0) {
        error = "fork failed";
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid_ == 0) {
        // Xvfb picks a free display number and writes it to fd 3.
        close(fds[0]);
        // If the write end already is 3, closing it would cut off the only way to report the
        // number.
        if (fds[1] != 3) {
            dup2(fds[1], 3);
            close(fds[1]);
        }
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-ac", "-noreset", "-nolisten", "tcp", "-screen",
               "0", screen, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop its write end, or read() would see no end of file when the child dies
    // before reporting.
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos) {
        int ready = poll(&pfd, 1, 10000);
        if (ready <= 0)
            break;
        char buffer[32];
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    size_t newline = number.find('\n');
    // A number cut short by the timeout has no newline and is refused, as is an empty line.
    if (newline == std::string::npos || newline == 0) {
        error = "Xvfb did not report a display";
        stop();
        return false;
    }
    number.resize(newline);
    number.insert(number.begin(), ':');
    display_ = number;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    return true;
}

void XvfbServer::stop()
{
    // The check matters after a failed fork or an earlier stop(): kill() with -1 would signal
    // every process it may reach.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::string run_command(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[256];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    int rc = pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}
