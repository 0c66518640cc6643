// vestrel-data OUTDIR [--sheet FILE.png]: makes the show's data archive
// "vestrel.y2k" (the fifty pictures and the scene "1.3ds") and its music
// "tune2000.xm" in OUTDIR. The output is the same bytes on every run.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "tools/archive_writer.h"
#include "tools/data/music.h"
#include "tools/data/pictures.h"
#include "tools/data/scene.h"
#include "tools/xm_writer.h"

namespace {

// Parses the command line, makes sure the output folder exists, then runs the generators and
// writers in a fixed order: pictures, scene, archive, music, optional contact sheet. The pictures
// stay in memory to the end because both the archive and the sheet use them. The first failure
// ends the run with its exit code, and files written before it stay in place.
enum Exit { exit_ok = 0, exit_usage = 1, exit_write = 2, exit_generate = 3 };

// The caller picks the stream: stdout when help was asked for, stderr when the arguments were
// wrong.
void usage(FILE* out)
{
    std::fprintf(out, "usage: vestrel-data OUTDIR [--sheet FILE.png]\n"
                      "Makes the show's data in OUTDIR: vestrel.y2k (pictures and scene) and\n"
                      "tune2000.xm (music), replacing files of those names there. --sheet also\n"
                      "writes a contact sheet of the pictures. The same bytes on every run.\n"
                      "Exit codes: 0 done, 1 bad arguments, 2 a file cannot be written,\n"
                      "3 a generator failed (for example a missing font).\n");
}

// The carriage return puts each name over the previous one, and the padding to 16 columns wipes
// the tail of a longer name.
void report_picture(const char* member)
{
    std::fprintf(stderr, "\r  pictures: %-16s", member);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string out_dir;
    std::string sheet;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return exit_ok;
        }
        if (!std::strcmp(argv[i], "--sheet")) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vestrel-data: --sheet needs a file name\n");
                return exit_usage;
            }
            // Takes the next argument whatever it looks like, even one starting with a dash; a
            // repeated --sheet keeps the last name.
            sheet = argv[++i];
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "vestrel-data: unknown option %s (see --help)\n", argv[i]);
            return exit_usage;
        } else if (out_dir.empty()) {
            out_dir = argv[i];
        } else {
            usage(stderr);
            return exit_usage;
        }
    }
    // An empty string given as OUTDIR also ends here.
    if (out_dir.empty()) {
        usage(stderr);
        return exit_usage;
    }
    struct stat st {};
    // Creates only the last path component, so the parent folder must already exist.
    if (stat(out_dir.c_str(), &st) != 0 && mkdir(out_dir.c_str(), 0777) != 0) {
        std::fprintf(stderr, "vestrel-data: cannot create folder %s\n", out_dir.c_str());
        return exit_write;
    }
    // Asks again because a failed first stat gives no mode to test; this also catches an existing
    // path that is a plain file.
    if (stat(out_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "vestrel-data: %s is not a folder\n", out_dir.c_str());
        return exit_write;
    }

    std::fprintf(stderr, "vestrel-data: drawing pictures\n");
    std::vector<GeneratedPicture> pictures = make_pictures(report_picture);
    std::fprintf(stderr, "\r  pictures: %zu done        \n", pictures.size());
    std::fprintf(stderr, "vestrel-data: building scene\n");
    std::vector<uint8_t> scene = make_scene();
    // Tested before archive_write, so an empty result does not replace an existing archive.
    if (pictures.empty() || scene.empty()) {
        std::fprintf(stderr, "vestrel-data: the picture or scene generator made nothing\n");
        return exit_generate;
    }

    std::vector<ArchiveMember> members;
    for (const GeneratedPicture& p : pictures)
        members.push_back({p.member, p.jpeg});
    members.push_back({"1.3ds", scene});
    std::string error;
    const std::string archive = out_dir + "/vestrel.y2k";
    if (!archive_write(archive, members, error)) {
        std::fprintf(stderr, "vestrel-data: %s: %s\n", archive.c_str(), error.c_str());
        return exit_write;
    }

    std::fprintf(stderr, "vestrel-data: composing music\n");
    const std::string module = out_dir + "/tune2000.xm";
    if (!xm::write_file(make_music(), module)) {
        std::fprintf(stderr, "vestrel-data: cannot write %s\n", module.c_str());
        return exit_write;
    }

    // The sheet's path is used as given, not placed under OUTDIR.
    if (!sheet.empty() && !write_contact_sheet(pictures, sheet)) {
        std::fprintf(stderr, "vestrel-data: cannot write %s\n", sheet.c_str());
        return exit_write;
    }
    std::fprintf(stderr, "vestrel-data: wrote %s and %s\n", archive.c_str(), module.c_str());
    return exit_ok;
}
