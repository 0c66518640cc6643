// A private X server for window tests: Xvfb on a display it picks itself,
// with DISPLAY pointed at it for this process and its children.
#pragma once
#include <string>
#include <sys/types.h>

bool program_on_path(const char* name);

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb with a screen of that size and depth; sets DISPLAY. Returns
    // false (with `error` set) if the server did not come up within a few
    // seconds.
    bool start(std::string& error, const char* screen = "1280x1024x24");
    void stop();
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs a shell command line and returns its standard output; `status` gets
// the exit status (or -1).
std::string run_command(const std::string& command, int* status = nullptr);
