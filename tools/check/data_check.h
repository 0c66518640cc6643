// Checks a folder's vestrel.y2k and tune2000.xm the way the show reads them
// and reports every finding at once: each picture, the extra members, the
// scene, the module and every W command with the tick at which the show
// acts on it, and whether each phase gets the cues it needs to end.
#pragma once
#include <string>
#include <vector>

#include "resources/archive.h"

enum class CheckLevel { ok, warning, fault };

struct CheckLine {
    CheckLevel level = CheckLevel::ok;
    std::string text;
};

struct CheckReport {
    std::vector<CheckLine> lines;
    int warnings = 0;
    int faults = 0;
    void add(CheckLevel level, std::string text);
};

// Exit codes of the check: all well, warnings only (the show plays, not as
// intended), a fault (the show stops or a phase never ends).
inline constexpr int check_exit_ok = 0;
inline constexpr int check_exit_warnings = 7;
inline constexpr int check_exit_faults = 8;

CheckReport check_show_data(const std::string& folder);
// The archive's directory entries in directory order (empty when it cannot
// be read); `count`, when given, gets what archive_list returned (negative
// when the archive cannot be read).
std::vector<ArchiveListEntry> archive_entries(const std::string& archive, long* count = nullptr);
int check_exit_code(const CheckReport& report);
// One line per finding on standard output, then the count.
void print_check_report(const CheckReport& report);
