// Finding the show's data: the current folder first, then the installed one.
#include "show/data_files.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Fills the two paths start-up opens and the folder list its error lines print. locate_show_data
// writes the plain file names first and replaces them only after installed_data_folder has
// resolved a folder, so each early return still leaves usable values.
char show_archive_path[data_path_size];
char show_module_path[data_path_size];
char data_folders_looked_in[2 * data_path_size];

bool installed_data_folder(const char* program_path, char* out, unsigned long size)
{
    char program[PATH_MAX];
    // Symbolic links are resolved here, so a program started through a link is still matched with
    // the share folder beside its real location.
    if (!program_path || !realpath(program_path, program))
        return false;
    char* slash = std::strrchr(program, '/');
    if (!slash)
        return false;
    *slash = '\0';  // the program's folder, bin/
    char candidate[PATH_MAX + 32];
    // For /usr/bin/show this gives /usr/bin/../share/vestrel, which realpath below shortens to
    // /usr/share/vestrel.
    std::snprintf(candidate, sizeof candidate, "%s/../share/vestrel", program);
    char folder[PATH_MAX];
    struct stat st;
    if (!realpath(candidate, folder) || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (std::strlen(folder) + 1 > size)
        return false;
    std::memcpy(out, folder, std::strlen(folder) + 1);
    return true;
}

void locate_show_data()
{
    std::snprintf(show_archive_path, sizeof show_archive_path, "%s", archive_name);
    std::snprintf(show_module_path, sizeof show_module_path, "%s", module_name);
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here))
        std::snprintf(here, sizeof here, ".");
    std::snprintf(data_folders_looked_in, sizeof data_folders_looked_in, "%s", here);
    // One file here is enough to stay, so the archive and module never come from different
    // folders.
    if (access(archive_name, F_OK) == 0 || access(module_name, F_OK) == 0)
        return;
    char installed[PATH_MAX];
    if (!installed_data_folder("/proc/self/exe", installed, sizeof installed))
        return;
    std::snprintf(data_folders_looked_in, sizeof data_folders_looked_in, "%s and %s", here,
                  installed);
    std::snprintf(show_archive_path, sizeof show_archive_path, "%s/%s", installed, archive_name);
    std::snprintf(show_module_path, sizeof show_module_path, "%s/%s", installed, module_name);
}
