// vestrel-archive: lists, extracts and packs archives of the show's format.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "check_command.h"
#include "resources/archive.h"
#include "tools/archive_writer.h"

namespace {

enum Exit {
    exit_ok = 0,
    exit_usage = 1,
    exit_bad_archive = 2,
    exit_bad_member = 3,
    exit_exists = 4,
    exit_bad_input = 5,
    exit_write_failed = 6,
};

const char* const help_text =
    "usage: vestrel-archive COMMAND [--force] ARGS...\n"
    "\n"
    "  list ARCHIVE                      name, data offset and size of every member\n"
    "  extract ARCHIVE FOLDER [MEMBER...] write members (all when none is named) into\n"
    "                                    FOLDER, which must exist; files there are\n"
    "                                    replaced only with --force\n"
    "  pack ARCHIVE FILE...              write a new archive (magic \"ZLV!\") holding the\n"
    "                                    files, each named by its base name (at most 15\n"
    "                                    characters, unique ignoring case); an existing\n"
    "                                    ARCHIVE is replaced only with --force\n"
    "  check [FOLDER]                    check vestrel.y2k and tune2000.xm in FOLDER (the\n"
    "                                    current one by default) the way the show reads\n"
    "                                    them: one line per finding\n"
    "  --help                            this text\n"
    "\n"
    "Member names are matched ignoring the case of A-Z; the first entry wins.\n"
    "Members of size 0 are listed but cannot be extracted. Names are printed with\n"
    "a backslash as \\\\, a newline, tab or carriage return as \\n, \\t or \\r, and\n"
    "every other byte below 0x20 or from 0x7f up as \\x and two hex digits.\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  bad command line\n"
    "  2  archive missing, unreadable, not of this format, or its directory is damaged\n"
    "  3  member missing, empty, reaching past the end of the archive, or with a name\n"
    "     that would leave the folder\n"
    "  4  an output file exists and --force was not given, or it is not a regular\n"
    "     file (a link, FIFO or folder is never replaced)\n"
    "  5  an input file or the target folder cannot be read, or a name is refused\n"
    "  6  writing failed\n"
    "  7  check: the show plays the data, but not as intended (warnings)\n"
    "  8  check: the show stops on the data, or a phase never ends (faults)\n";

int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "vestrel-archive: %s\n", message.c_str());
    return code;
}

int usage_error(const std::string& message) { return fail(exit_usage, message + " (try --help)"); }

// A stored name as printed: printable ASCII as it is, a backslash doubled,
// \n \t \r for those controls and \xHH for every other byte below 0x20 or
// from 0x7f up, so a name can neither move the terminal's cursor nor pass
// for another name.
std::string escaped(const std::string& name)
{
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c >= 0x7f) {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string folded(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool path_exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<ArchiveListEntry> read_directory(const std::string& archive, long& count)
{
    std::vector<ArchiveListEntry> entries;
    count = archive_list(
        archive.c_str(),
        [](const ArchiveListEntry& e, void* context) {
            static_cast<std::vector<ArchiveListEntry>*>(context)->push_back(e);
        },
        &entries);
    return entries;
}

int archive_error(const std::string& archive)
{
    if (!path_exists(archive))
        return fail(exit_bad_archive, archive + ": no such file");
    return fail(exit_bad_archive,
                archive +
                    ": not a readable archive (bad header, or directory past the end of the file)");
}

int command_list(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return usage_error("list takes exactly one ARCHIVE");
    long count = 0;
    const auto entries = read_directory(args[0], count);
    if (count < 0)
        return archive_error(args[0]);
    std::printf("%-16s %10s %10s\n", "name", "offset", "size");
    for (const auto& e : entries) {
        std::printf("%-16s %10u %10u%s\n", escaped(e.name).c_str(), e.offset, e.size,
                    !e.in_file      ? "  (past the end of the file)"
                    : !e.terminated ? "  (name not terminated)"
                                    : "");
    }
    return exit_ok;
}

int command_extract(const std::vector<std::string>& args, bool force)
{
    if (args.size() < 2)
        return usage_error("extract takes ARCHIVE FOLDER [MEMBER...]");
    const std::string& archive = args[0];
    const std::string& folder = args[1];
    long count = 0;
    const auto entries = read_directory(archive, count);
    if (count < 0)
        return archive_error(archive);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(exit_bad_input, folder + ": not an existing folder");

    // The members to write, as the user named them (or as stored when none is
    // named; an entry shadowed by an earlier one of the same name is skipped).
    std::vector<std::string> members;
    if (args.size() > 2) {
        members.assign(args.begin() + 2, args.end());
    } else {
        std::set<std::string> seen;
        for (const auto& e : entries) {
            if (!e.terminated || !seen.insert(folded(e.name)).second)
                continue;
            if (e.size == 0) {
                std::fprintf(stderr, "vestrel-archive: %s: empty member, not extracted\n",
                             escaped(e.name).c_str());
                continue;
            }
            members.push_back(e.name);
        }
    }

    // Check everything before writing anything, so a refusal leaves the folder as it was.
    std::set<std::string> targets;
    for (const auto& m : members) {
        if (!archive_member_name_is_safe(m.c_str()))
            return fail(exit_bad_member,
                        '"' + escaped(m).append("\": member name would leave the folder"));
        if (!targets.insert(m).second)
            continue;
        long found = -1;
        for (size_t i = 0; i < entries.size() && found < 0; ++i) {
            if (entries[i].terminated && folded(entries[i].name) == folded(m))
                found = long(i);
        }
        if (found < 0)
            return fail(exit_bad_member, escaped(m) + ": no such member in " + archive);
        if (!entries[found].in_file)
            return fail(exit_bad_member,
                        escaped(m) + ": member reaches past the end of " + archive);
        if (entries[found].size == 0)
            return fail(exit_bad_member, escaped(m) + ": member is empty, nothing to extract");
        const std::string target = folder + "/" + m;
        struct stat existing;
        if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
            return fail(exit_exists, folder + "/" + escaped(m) +
                                         ": exists and is not a regular file (not replaced)");
        if (path_exists(target) && !force)
            return fail(exit_exists,
                        folder + "/" + escaped(m) + ": file exists (use --force to replace it)");
    }
    std::set<std::string> done;
    for (const auto& m : members) {
        if (!done.insert(m).second)
            continue;
        if (!archive_extract(archive.c_str(), m.c_str(), folder.c_str()))
            return fail(exit_write_failed,
                        folder + "/" + escaped(m) + ": cannot write: " + std::strerror(errno));
    }
    return exit_ok;
}

std::string base_name(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

int command_pack(const std::vector<std::string>& args, bool force)
{
    if (args.size() < 2)
        return usage_error("pack takes ARCHIVE FILE...");
    const std::string& archive = args[0];
    if (path_exists(archive) && !force)
        return fail(exit_exists, archive + ": file exists (use --force to replace it)");
    std::vector<ArchiveMember> members;
    for (size_t i = 1; i < args.size(); ++i) {
        struct stat st;
        if (::stat(args[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail(exit_bad_input, args[i] + ": not a readable file");
        std::ifstream in(args[i], std::ios::binary);
        if (!in)
            return fail(exit_bad_input, args[i] + ": cannot open: " + std::strerror(errno));
        ArchiveMember m;
        m.name = base_name(args[i]);
        m.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            return fail(exit_bad_input, args[i] + ": read failed");
        members.push_back(std::move(m));
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!archive_build(members, bytes, error))
        return fail(exit_bad_input, error);
    if (!archive_write(archive, members, error))
        return fail(exit_write_failed, error);
    return exit_ok;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    bool force = false;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!options_done && (a == "--help" || a == "-h")) {
            std::fputs(help_text, stdout);
            return exit_ok;
        }
        if (!options_done && (a == "--force" || a == "-f")) {
            force = true;
        } else if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.empty())
        return usage_error("no command given");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "list") {
        if (force)
            return usage_error("list takes no --force");
        return command_list(args);
    }
    if (command == "extract")
        return command_extract(args, force);
    if (command == "pack")
        return command_pack(args, force);
    if (command == "check")
        return command_check(args);
    return usage_error("unknown command " + command);
}
