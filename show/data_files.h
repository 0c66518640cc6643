// Where the show's two data files are read from: the current folder, as
// always; or, when neither file is there, the installed data folder,
// share/vestrel beside the program's bin/ folder.
#pragma once

inline constexpr const char* archive_name = "vestrel.y2k";
inline constexpr const char* module_name = "tune2000.xm";

// Paths of the archive and the module to read (plain names when the current
// folder holds either file), and the folders looked in, for error lines
// ("/home/me/show", or "/home/me/show and /usr/share/vestrel").
inline constexpr int data_path_size = 4200;
extern char show_archive_path[data_path_size];
extern char show_module_path[data_path_size];
extern char data_folders_looked_in[2 * data_path_size];

// Chooses the folder; call before anything is read.
void locate_show_data();
// The installed data folder for a program at `program_path` (its bin/
// sibling share/vestrel), into `out` of `size` bytes; false when it cannot
// be named or does not exist.
bool installed_data_folder(const char* program_path, char* out, unsigned long size);
