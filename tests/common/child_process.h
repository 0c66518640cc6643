// Runs a piece of a test, or a program, in a child process: with a time
// limit, so a call that blocks (a FIFO opened for reading) fails the test
// instead of hanging the run, and with the child's peak resident size, so a
// test can bound what an input costs.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VESTREL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESTREL_TEST_ASAN 1
#endif
#endif

namespace child_process {

struct Result {
    int code = -1;           // the exit code, or -1 when the child did not exit
    bool timed_out = false;  // killed at the time limit
    long peak_kb = 0;        // the child's peak resident size
    std::string out;         // standard output and error of a program run
    std::string err;
};

namespace detail {

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits up to `seconds` for the child, then kills it.
inline Result wait(pid_t child, unsigned seconds)
{
    Result r;
    int status = 0;
    rusage usage{};
    for (unsigned waited_ms = 0;; waited_ms += 5) {
        const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return r;
        if (waited_ms >= seconds * 1000u) {
            ::kill(-child, SIGKILL);  // its process group: a program and what it started
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            r.timed_out = true;
            break;
        }
        ::usleep(5000);
    }
    r.code = !r.timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peak_kb = usage.ru_maxrss;
    return r;
}

}  // namespace detail

// Runs `body` in a forked child and gives its return value as the exit
// code. Outside AddressSanitizer builds (whose shadow memory needs a huge
// address space) the child's address space is bounded to `address_mb` more
// than the parent's, so an input that makes the code allocate without limit
// fails in the child instead of taking the machine's memory.
inline Result run(const std::function<int()>& body, unsigned seconds, long address_mb = 1024)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
#ifndef VESTREL_TEST_ASAN
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (pages > 0) {
            const rlim_t bytes =
                rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(address_mb) * 1048576;
            const rlimit limit{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &limit);
        }
#else
        (void)address_mb;
#endif
        const int code = body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    if (child < 0)
        return Result{};
    return detail::wait(child, seconds);
}

// The peak resident size of a child that does nothing, in KB: a forked
// child starts with the test program's pages, so what a body cost is its
// child's peak less this, taken just before.
inline long idle_peak_kb()
{
    return run([] { return 0; }, 10).peak_kb;
}

// Runs `program` with `args` in `folder`, standard input from /dev/null,
// standard output and error collected. The peak resident size is the
// program's own, measured by /usr/bin/time (the time package) when it is
// there: a forked child's peak would include the test program's pages. Without
// it, the peak is that larger figure, an upper bound. Outside
// AddressSanitizer builds the program's address space is bounded to
// `address_mb`, so a regression that reads without end fails instead of
// taking the machine's memory.
inline Result run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder, unsigned seconds, long address_mb = 2048)
{
    char pattern[] = "/tmp/vestrel_child_XXXXXX";
    const std::string io = ::mkdtemp(pattern) ? pattern : "/tmp";
    const std::string out = io + "/out", err = io + "/err", peak = io + "/peak";
    std::vector<std::string> command;
    const bool timed = ::access("/usr/bin/time", X_OK) == 0;
    if (timed)
        command = {"/usr/bin/time", "-f", "%M", "-o", peak};
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
#ifndef VESTREL_TEST_ASAN
        const rlim_t bytes = rlim_t(address_mb) * 1048576;
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &limit);
#else
        (void)address_mb;
#endif
        std::vector<char*> argv;
        for (const std::string& a : command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Result r = child < 0 ? Result{} : detail::wait(child, seconds);
    r.out = detail::slurp(out);
    r.err = detail::slurp(err);
    if (timed && !r.timed_out) {
        // The last line is the figure ("Command exited with ..." may come first).
        std::string figures = detail::slurp(peak);
        while (!figures.empty() && figures.back() == '\n')
            figures.pop_back();
        const size_t nl = figures.rfind('\n');
        r.peak_kb = std::atol(figures.c_str() + (nl == std::string::npos ? 0 : nl + 1));
    }
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    ::unlink(peak.c_str());
    ::rmdir(io.c_str());
    return r;
}

}  // namespace child_process
