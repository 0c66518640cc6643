/*
 * Runs the data check on one folder: it validates the argument, passes the folder to
 * check_show_data, prints the report and derives the exit code from it.
 */
#include "check_command.h"

#include <sys/stat.h>

#include <cstdio>

#include "tools/check/data_check.h"

int command_check(const std::vector<std::string>& args)
{
    if (args.size() > 1) {
        std::fprintf(stderr, "vestrel-archive: check takes at most one FOLDER (try --help)\n");
        return 1;
    }
    const std::string folder = args.empty() ? "." : args[0];
    struct stat st;
    // stat follows links, so a link to a folder is accepted.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "vestrel-archive: %s: not an existing folder\n", folder.c_str());
        return 5;
    }
    const CheckReport report = check_show_data(folder);
    print_check_report(report);
    return check_exit_code(report);
}
