// vestrel-archive: lists, extracts and packs archives of the show's format.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "check_command.h"
#include "core/escaped_text.h"
#include "resources/archive.h"
#include "tools/archive_writer.h"
#include "tools/check/data_check.h"

namespace {

// Exit codes of list, extract and pack. The same numbers are promised in help_text, so the two
// must change together. Codes 7 and 8 of the help have no name here, because main returns
// command_check's result unchanged.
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

// A stored name as printed (core/escaped_text.h): it can neither move the
// terminal's cursor nor pass for another name.
std::string escaped(const std::string& name) { return escaped_text(name); }

// Uses lstat, so a symbolic link counts as existing even when its target is gone; the overwrite
// checks rely on this to notice such a link.
bool path_exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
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
    const auto entries = archive_entries(args[0], &count);
    // A negative count marks an unreadable archive, which an empty `entries` alone could not tell
    // from an archive with no members; that one prints just the heading.
    if (count < 0)
        return archive_error(args[0]);
    std::printf("%-16s %10s %10s\n", "name", "offset", "size");
    for (const auto& e : entries) {
        // The escaped string is a temporary that lives until printf returns, so its c_str() stays
        // valid for the call. An entry that is both out of the file and unterminated shows only
        // the first note, and neither note changes the exit code.
        std::printf("%-16s %10u %10u%s\n", escaped(e.name).c_str(), e.offset, e.size,
                    !e.in_file      ? "  (past the end of the file)"
                    : !e.terminated ? "  (name not terminated)"
                                    : "");
    }
    return exit_ok;
}

// Works in two passes: the loop over `members` resolves and checks each name and fills `wanted`,
// then one call writes them. A named member that is unusable ends the command, while an extraction
// of everything leaves out empty and unterminated entries beforehand.
int command_extract(const std::vector<std::string>& args, bool force)
{
    if (args.size() < 2)
        return usage_error("extract takes ARCHIVE FOLDER [MEMBER...]");
    const std::string& archive = args[0];
    const std::string& folder = args[1];
    long count = 0;
    const auto entries = archive_entries(archive, &count);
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
            // The name is recorded before the size is looked at, so an empty first entry still
            // hides a later one of the same name: with `A` of size 0 and then `a` of size 10,
            // neither is extracted.
            if (!e.terminated || !seen.insert(archive_folded_name(e.name)).second)
                continue;
            if (e.size == 0) {
                std::fprintf(stderr, "vestrel-archive: %s: empty member, not extracted\n",
                             escaped(e.name).c_str());
                continue;
            }
            // An entry reaching past the end of the file is still added, so the checks below stop
            // the whole extraction because of it.
            members.push_back(e.name);
        }
    }

    // The first entry of each name (ignoring case), as a lookup finds it:
    // one pass over the directory, then each member at once.
    std::unordered_map<std::string, size_t> first_of;
    // emplace keeps an existing key, so the lowest index wins. Unterminated entries are left out
    // and therefore end as "no such member" when asked for by name.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].terminated)
            first_of.emplace(archive_folded_name(entries[i].name), i);

    // Check everything before writing anything, so a refusal leaves the folder as it was.
    std::set<std::string> targets;
    std::vector<ArchiveExtraction> wanted;
    for (const auto& m : members) {
        if (!archive_member_name_is_safe(m.c_str()))
            return fail(exit_bad_member,
                        '"' + escaped(m).append("\": member name would leave the folder"));
        // Repeats are dropped by exact spelling, while the lookup ignores case: asking for `A.TXT`
        // and `a.txt` finds the same entry twice and plans two output files.
        if (!targets.insert(m).second)
            continue;
        const auto match = first_of.find(archive_folded_name(m));
        if (match == first_of.end())
            return fail(exit_bad_member, escaped(m) + ": no such member in " + archive);
        const size_t found = match->second;
        if (!entries[found].in_file)
            return fail(exit_bad_member,
                        escaped(m) + ": member reaches past the end of " + archive);
        if (entries[found].size == 0)
            return fail(exit_bad_member, escaped(m) + ": member is empty, nothing to extract");
        const std::string target = folder + "/" + m;
        struct stat existing;
        // lstat looks at the link itself, so a link at the target is refused here even with
        // --force; the next test lets --force replace regular files only.
        if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
            return fail(exit_exists, folder + "/" + escaped(m) +
                                         ": exists and is not a regular file (not replaced)");
        if (path_exists(target) && !force)
            return fail(exit_exists,
                        folder + "/" + escaped(m) + ": file exists (use --force to replace it)");
        // The entry index selects the data and the spelling in `m` names the file. Only a pointer
        // is kept, so `m` must stay a reference into `members`, which must not change before the
        // extraction call.
        wanted.push_back({uint32_t(found), m.c_str()});
    }
    // All of them with one read of the archive's directory.
    const long written =
        archive_extract_entries(archive.c_str(), wanted.data(), wanted.size(), folder.c_str());
    // A negative result means the archive itself could not be read. Otherwise it is the number of
    // members written, which is also the index in `wanted` of the one that failed: with 2 written
    // out of 5, wanted[2] is reported.
    if (written < 0)
        return archive_error(archive);
    if (size_t(written) < wanted.size())
        return fail(exit_write_failed, folder + "/" + escaped(wanted[size_t(written)].name) +
                                           ": cannot write: " + std::strerror(errno));
    return exit_ok;
}

// Trailing slashes go first, so `dir/sub/` gives `sub`. A lone `/` is kept by the size test and
// then gives an empty string, a name archive_check_plan refuses.
std::string base_name(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Copies exactly `size` bytes of the open input `in` to `out` in blocks, so
// a member of any size costs one block of memory. An input that ends early
// or goes on past `size` changed since it was measured.
bool copy_member(int in, uint64_t size, int out, const std::string& input, std::string& error,
                 bool& write_failed)
{
    static constexpr size_t block_size = size_t(1) << 20;
    std::vector<uint8_t> block(block_size);
    write_failed = false;
    for (uint64_t left = size; left > 0;) {
        // The request is capped by `left`, so the loop never reads past the planned size: 2.5 MiB
        // takes at least three reads, of up to 1 MiB, 1 MiB and 512 KiB. Short reads are fine,
        // since only the n bytes received are written and subtracted.
        const ssize_t n = ::read(in, block.data(), size_t(std::min<uint64_t>(left, block_size)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = input + ": read failed: " + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            error = input + ": shorter than when it was measured (changed while packing)";
            return false;
        }
        if (!write_all(out, block.data(), size_t(n))) {
            write_failed = true;
            error = std::string("writing the archive failed: ") + std::strerror(errno);
            return false;
        }
        left -= uint64_t(n);
    }
    // One more byte is asked for after the planned size. Getting it means the input grew, and it
    // would no longer match the size the plan gives to the directory.
    uint8_t extra = 0;
    if (::read(in, &extra, 1) > 0) {
        error = input + ": longer than when it was measured (changed while packing)";
        return false;
    }
    return true;
}

int command_pack(const std::vector<std::string>& args, bool force)
{
    if (args.size() < 2)
        return usage_error("pack takes ARCHIVE FILE...");
    const std::string& archive = args[0];
    if (path_exists(archive) && !force)
        return fail(exit_exists, archive + ": file exists (use --force to replace it)");
    // Every name and size is checked before any input is read.
    std::vector<ArchivePlanEntry> plan;
    for (size_t i = 1; i < args.size(); ++i) {
        struct stat st;
        // stat follows links, so a link to a regular file is packed under the link's own name.
        if (::stat(args[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail(exit_bad_input, args[i] + ": not a readable file");
        plan.push_back({base_name(args[i]), uint64_t(st.st_size)});
    }
    std::string error;
    if (!archive_check_plan(plan, error))
        return fail(exit_bad_input, error);
    bool write_failed = false;
    // Called by archive_write_streamed once per plan entry, in order, until one fails. args[0] is
    // the archive, so plan entry 0 belongs to args[1].
    const auto fill = [&](size_t index, int out, std::string& why) {
        const std::string& input = args[index + 1];
        // Opened without waiting (a FIFO put there since it was measured is
        // refused) and checked again as the file that was measured.
        const int in = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) ||
            uint64_t(st.st_size) != plan[index].size) {
            why = input + (in < 0 ? ": cannot open: " + std::string(std::strerror(errno))
                                  : ": changed while packing");
            if (in >= 0)
                ::close(in);
            return false;
        }
        const bool copied = copy_member(in, plan[index].size, out, input, why, write_failed);
        ::close(in);
        return copied;
    };
    switch (archive_write_streamed(archive, plan, fill, error)) {
    case ArchiveWriteResult::ok: return exit_ok;
    case ArchiveWriteResult::refused: return fail(exit_bad_input, error);
    case ArchiveWriteResult::fill_failed:
        // The flag separates a failed output (6) from a failed input (5). copy_member clears it at
        // its start and the first failure ends the streaming, so it is still false when an input
        // could not be opened.
        return fail(write_failed ? exit_write_failed : exit_bad_input, error);
    case ArchiveWriteResult::write_failed: break;
    }
    return fail(exit_write_failed, error);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    bool force = false;
    bool options_done = false;
    // Options are recognised anywhere on the line until `--`, and the first help or unknown option
    // met ends the scan. After `--` a name such as `-x` is an ordinary argument; a lone `-` is one
    // everywhere.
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
    // The command is the first argument that is not an option, so `--force pack` and `pack
    // --force` mean the same; the handlers get the arguments without it.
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
