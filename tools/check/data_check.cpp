// The data check; see data_check.h. Everything is read through the show's
// own loaders and the sound kit's own schedule, so what they refuse is
// reported here as the show would meet it.
#include "tools/check/data_check.h"

#include <cstdarg>
#include <cstdio>
#include <set>
#include <tuple>

#include "core/cues.h"
#include "core/escaped_text.h"
#include "kits/scene/scene_kit.h"
#include "kits/sound/sound.h"
#include "kits/sound/sync_schedule.h"
#include "resources/archive.h"
#include "resources/pictures.h"
#include "resources/scene_loader.h"

// Both comparisons add 0 or 1, so an ok line changes neither tally. The lines stay in the order
// the checks ran, which is the order they are printed in.
void CheckReport::add(CheckLevel level, std::string text)
{
    warnings += level == CheckLevel::warning;
    faults += level == CheckLevel::fault;
    lines.push_back({level, std::move(text)});
}

// A single fault decides the code, however many warnings stand beside it; ok lines alone leave it
// at check_exit_ok.
int check_exit_code(const CheckReport& report)
{
    return report.faults     ? check_exit_faults
           : report.warnings ? check_exit_warnings
                             : check_exit_ok;
}

void print_check_report(const CheckReport& report)
{
    for (const CheckLine& line : report.lines) {
        // The three labels are padded to seven characters so that the texts line up in one column.
        const char* level = line.level == CheckLevel::ok        ? "ok     "
                            : line.level == CheckLevel::warning ? "warning"
                                                                : "fault  ";
        std::printf("%s  %s\n", level, line.text.c_str());
    }
    std::printf("%d fault%s, %d warning%s\n", report.faults, report.faults == 1 ? "" : "s",
                report.warnings, report.warnings == 1 ? "" : "s");
    // stdout is usually buffered when it goes to a file or pipe; flushing here puts the report out
    // before anything that follows can cut the process short.
    std::fflush(stdout);
}

namespace {

// The attribute sits on a declaration of its own because GCC does not take it on a definition. It
// makes the compiler check each call's arguments against its format string.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...)
{
    // A longer text is cut at 511 characters; vsnprintf still ends it with a null, so the string
    // built from it is well formed.
    char text[512];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

// The show runs 30 ticks a second, 1800 a minute. Tick 2745 is one minute and 945 ticks over, and
// 945 / 30 gives 31.5, so it prints as 1:31.5.
std::string time_of(long tick)
{
    return format("%ld:%04.1f", tick / 1800, double(tick % 1800) / 30.0);
}

// ---------------------------------------------------------------- archive

void check_pictures(const std::string& archive, CheckReport& report)
{
    std::vector<uint8_t> scratch(picture_scratch_size);
    for (const PictureEntry& e : picture_table) {
        PictureDecode d;
        load_picture(e.member, scratch.data(), scratch.size(), archive.c_str(), &d);
        const std::string name = std::string("picture ") + e.member;
        const uint32_t drawn = uint32_t(e.width) * e.height;
        // A size of zero stands for both a missing and an empty member. This is a fault because
        // the show stops; the cases it survives with a wrong picture are only warnings.
        if (d.member_size == 0) {
            report.add(CheckLevel::fault,
                       name + ": missing or empty (the show stops, exit code 5)");
            continue;
        }
        if (d.member_size > picture_member_limit) {
            report.add(CheckLevel::warning,
                       format("%s: %u bytes, over the %u the show reads: skipped, drawn black",
                              name.c_str(), d.member_size, picture_member_limit));
            continue;
        }
        if (!d.read) {
            report.add(CheckLevel::fault,
                       name + ": cannot be read from the archive (the show stops, exit code 5)");
            continue;
        }
        // The width is filled in by decoding, so a zero here means that not even the picture's
        // dimensions were obtained.
        if (d.width == 0) {
            report.add(CheckLevel::warning,
                       name + ": not a JPEG the show can decode: it shows what the picture "
                              "before it left in the decoder's buffer");
            continue;
        }
        if (!picture_output_fits(d.width, d.height, d.components)) {
            report.add(CheckLevel::warning,
                       format("%s: %ux%u is more than the show decodes (%u bytes of RGB): "
                              "skipped, it shows what the picture before it left",
                              name.c_str(), d.width, d.height, picture_scratch_size));
            continue;
        }
        // The cast makes the whole product a size_t. A 640x480 picture of 3 components needs
        // 921600 bytes; fewer decoded bytes mean it was cut off. The clean flag catches the other
        // case, where every byte is there but the decoder met trouble on the way.
        const size_t whole = size_t(d.width) * d.height * d.components;
        if (d.bytes < whole || !d.clean) {
            report.add(
                CheckLevel::warning,
                format("%s: %ux%u, but %s (damaged or cut short, or over the show's %d scans or "
                       "%ld MiB of decoder memory)",
                       name.c_str(), d.width, d.height,
                       d.bytes < whole
                           ? format("only %zu of its %zu bytes decode", d.bytes, whole).c_str()
                           : "it does not decode cleanly",
                       picture_scan_limit, picture_decoder_memory >> 20));
            continue;
        }
        // The dimensions matter even when the pixel count agrees: the show lays the pixels out in
        // rows of the table's width, so a 200x320 picture drawn as 320x200 comes out scrambled.
        if (d.width != e.width || d.height != e.height) {
            report.add(CheckLevel::warning,
                       format("%s: %ux%u, but the show draws it as %ux%u (%u pixels, rows of %u)",
                              name.c_str(), d.width, d.height, unsigned(e.width),
                              unsigned(e.height), drawn, unsigned(e.width)));
            continue;
        }
        report.add(CheckLevel::ok, format("%s: %ux%u, %u bytes, decodes whole", name.c_str(),
                                          d.width, d.height, d.member_size));
    }
}

// Goes the other way round from check_pictures: it starts from what the archive holds and looks
// for members that are unknown, repeated or cut off. A known member that is absent is not noticed
// here but when the picture or the scene is loaded.
void check_members(const std::string& archive, CheckReport& report)
{
    const std::vector<ArchiveListEntry> entries = archive_entries(archive);
    // These names go in as they are spelled, while the archive's names are folded before the
    // lookup. A new entry in picture_table therefore has to be in folded form already, or its
    // member is reported as extra.
    std::set<std::string> known{"1.3ds"};
    for (const PictureEntry& e : picture_table)
        known.insert(e.member);
    std::set<std::string> seen;
    for (const ArchiveListEntry& e : entries) {
        const std::string name = archive_folded_name(e.name);
        // Comes before the duplicate test so that a name without an end never enters the set of
        // seen names.
        if (!e.terminated) {
            report.add(CheckLevel::warning, "a member whose name has no end: never found");
            continue;
        }
        // insert says whether the folded name was new, so two spellings that fold alike count as
        // one member. The first in listing order wins, and a repeat gets this warning alone,
        // whether the show knows the name or not.
        if (!seen.insert(name).second) {
            report.add(CheckLevel::warning,
                       format("member %s again (%u bytes): the show reads only the first",
                              escaped_text(e.name).c_str(), e.size));
            continue;
        }
        if (!known.count(name))
            report.add(CheckLevel::warning,
                       format("extra member %s (%u bytes): the show does not read it",
                              escaped_text(e.name).c_str(), e.size));
        else if (!e.in_file)
            report.add(CheckLevel::fault, format("member %s reaches past the end of the archive",
                                                 escaped_text(e.name).c_str()));
    }
}

// ------------------------------------------------------------------ scene

void check_scene(const std::string& archive, CheckReport& report)
{
    const int32_t code = read_scene(archive.c_str());
    if (code == scene_error_name) {
        report.add(CheckLevel::fault, "scene 1.3ds: no camera named Camera01 or rolli, which the "
                                      "scene part looks for (the show stops, exit code 2)");
    } else if (code != scene_ok) {
        // Only a corrupted scene has a further reason to give. For other codes the text is empty,
        // and the test of its first character then drops the brackets around it.
        const char* refusal = code == scene_error_corrupted ? scene_last_refusal() : "";
        report.add(CheckLevel::fault,
                   format("scene 1.3ds: does not load: %s%s%s%s (the show stops, exit code 2)",
                          read_scene_error_text(code), *refusal ? " (" : "", refusal,
                          *refusal ? ")" : ""));
    } else {
        int cameras = 0, lights = 0, meshes = 0, textured = 0, lamps = 0, faces = 0;
        for (SceneNode* n = scene_first_node(); n; n = n->next) {
            cameras += n->kind == scene_node_camera;
            lights += n->kind == scene_node_light;
            if (const MeshRecord* m = n->mesh()) {
                ++meshes;
                faces += m->face_count;
                const std::string name = archive_folded_name(m->name ? m->name : "");
                // The folded name decides how a mesh is counted. "sphere01" begins with "sph" and
                // is textured, "lamp2" begins with l and is a lamp. The box must match in full, so
                // "box02" falls to the flat-shaded rest. substr is fine with names shorter than
                // three characters, the empty one included.
                const std::string head = name.substr(0, 3);
                if (head == "cyl" || head == "sph" || head == "tor" || name == "box01")
                    ++textured;
                else if (!name.empty() && name[0] == 'l')
                    ++lamps;
            }
        }
        // A mesh is counted as textured or as a lamp but not both, so what is left after
        // subtracting the two is the flat-shaded number.
        report.add(CheckLevel::ok,
                   format("scene 1.3ds: loads: %d camera%s, %d light%s, %d mesh%s of %d faces "
                          "(%d textured, %d lamps, %d flat-shaded)",
                          cameras, cameras == 1 ? "" : "s", lights, lights == 1 ? "" : "s", meshes,
                          meshes == 1 ? "" : "es", faces, textured, lamps,
                          meshes - textured - lamps));
        // No second lookup is needed: a scene with neither camera was already turned away with
        // scene_error_name, so if Camera01 is not there it must be rolli.
        SceneNode* camera = nullptr;
        const char* camera_name =
            scene_find_node("Camera01", &camera) == scene_ok ? "Camera01" : "rolli";
        report.add(CheckLevel::ok, format("scene camera: %s", camera_name));
        if (meshes == 0)
            report.add(CheckLevel::warning, "scene: no meshes: only the lights' glows show");
        float first = 0, last = 0;
        scene_get_frames(&first, &last);
        // At half a frame a tick each frame lasts two ticks: frames 0 to 300 take 600 ticks, shown
        // as 0:20.0.
        const long frames = long(last - first);
        report.add(CheckLevel::ok,
                   format("scene frames %g to %g: %s at the part's half a frame a tick", first,
                          last, time_of(long((last - first) * 2)).c_str()));
        if (first > 0)
            report.add(CheckLevel::warning,
                       format("scene: the frames start at %g: after the last the part goes on "
                              "from frame 0, which the scene refuses: it stands still until the "
                              "frames reach %g again",
                              first, first));
        if (last <= first)
            report.add(CheckLevel::warning, "scene: a single frame: nothing moves");
        // Each light leaves one trail point a frame, and both end frames count, hence the + 1.
        // Over frames 0 to 300, six lights leave 1806 points and fit, seven leave 2107 and do not.
        if (long(lights) * (frames + 1) > 2000)
            report.add(CheckLevel::warning,
                       format("scene: %d lights over %ld frames leave more than the part's 2000 "
                              "trail points: the trails stop short",
                              lights, frames + 1));
    }
    // Reached after a failed load as well as a good one. The two scene pointers are globals that
    // outlive this check, so they are cleared once their scenes are gone.
    release_scene();
    scene_destroy(show_scene);
    scene_destroy(spare_scene);
    show_scene = spare_scene = nullptr;
}

// ----------------------------------------------------------------- module

const char* const phase_names[7] = {"flares",          "planes", "planes to dot cube",
                                    "dot cube to web", "sphere", "sphere over the scene",
                                    "greetings"};

// A phase shown for fewer ticks than its transition takes cuts it short.
struct PhaseNeed {
    // The least number of ticks the phase must be shown, counting its first and last.
    long ticks;
    // What goes wrong when the phase is shorter; null means the phase has no minimum and its ticks
    // are not looked at.
    const char* what;
};
// Indexed from 0 like phase_names, while the report counts phases from 1: the entry with 48 ticks
// is phase 5 to the reader.
const PhaseNeed phase_needs[7] = {
    {255, "the start logo above the band needs 255 ticks to fade and stays half faded"},
    {0, nullptr},
    {128, "the cross-fade needs 128 ticks and is cut short"},
    {128, "the zoom and cross-fade need 128 ticks and are cut short"},
    {48, "the sphere needs 48 ticks to open and is cut short"},
    {120, "the curtain needs 120 ticks to close and is cut short"},
    {0, nullptr},
};

std::string cue_name(unsigned value) { return format("W%02X", value); }

// Works in three steps: describe the module from its header and scan, replay the scheduled W
// commands through the seven phases, then go through the commands in the patterns to find those
// the replay did not meet. Any loading error ends it after one fault, as the rest needs a complete
// schedule.
void check_module(const std::string& path, CheckReport& report)
{
    std::vector<uint8_t> bytes;
    std::string detail;
    int error = sound::read_module_file(path.c_str(), bytes, detail);
    sound::SyncSchedule s;
    // Both calls report through the same error and detail, so the schedule is only tried when the
    // file could be read; otherwise the first reason would be lost.
    if (error == sound::error_none)
        sound::schedule_syncs(path.c_str(), s, error, detail);
    if (error != sound::error_none) {
        std::string text = std::string("module tune2000.xm: ") + sound::error_text(error);
        // The detail is left out when the error text already contains it, so the line does not say
        // the same thing twice.
        if (!detail.empty() && text.find(detail) == std::string::npos)
            text += ": " + detail;
        report.add(CheckLevel::fault, text + " (the show stops, exit code 4)");
        return;
    }
    // The XM version is stored low byte first: bytes 04 01 give 0x0104, printed as 1.04.
    const unsigned version = bytes.size() > 60 ? bytes[58] | bytes[59] << 8 : 0;
    std::string tracker(bytes.begin() + 38, bytes.begin() + 58);
    // The tracker name is a fixed field of 20 bytes. Without a null in it find returns npos, and
    // substr then keeps all 20; trailing spaces used as padding go next.
    tracker = tracker.substr(0, tracker.find('\0'));
    while (!tracker.empty() && tracker.back() == ' ')
        tracker.pop_back();
    for (char& c : tracker)
        if (c < 0x20 || c > 0x7e)
            c = '?';
    const sound::SyncScan& scan = s.scan;
    report.add(CheckLevel::ok,
               format("module tune2000.xm: XM %u.%02u%s, written by \"%s\", %d channels, %zu "
                      "positions (it starts over at %d), %zu patterns, speed %d, %d BPM",
                      version >> 8, version & 0xff,
                      version < 0x0104 ? " (instruments before the patterns)" : "", tracker.c_str(),
                      scan.channels, scan.orders.size(), scan.restart, scan.pattern_rows.size(),
                      scan.speed, scan.bpm));
    long rows = 0;  // the audible song, from position 1 on
    // Starts at 1 because position 0 plays silently while the show builds its parts. An order
    // naming a pattern the file does not hold counts as 64 rows.
    for (size_t position = 1; position < scan.orders.size(); ++position) {
        const size_t pattern = scan.orders[position];
        rows += pattern < scan.pattern_rows.size() ? scan.pattern_rows[pattern] : 64;
    }
    // The guard keeps the division by the tempo valid. A module tick lasts 2.5 / BPM seconds and a
    // row takes speed such ticks, so 1000 rows at speed 6 and 125 BPM last 120 seconds, or 3600
    // show ticks: 2:00.0.
    if (scan.speed > 0 && scan.bpm > 0)
        report.add(CheckLevel::ok,
                   format("module: the song from position 1 on is %ld rows, %s at its first speed "
                          "and tempo",
                          rows, time_of(long(rows * scan.speed * 2.5 / scan.bpm * 30)).c_str()));
    // The set sorts the channels and drops repeats for the list below; channels are counted from 0
    // in the scan and from 1 in the report.
    std::set<int> channels;
    for (const sound::SyncCommand& c : scan.commands)
        channels.insert(c.channel + 1);
    std::string list;
    for (int c : channels)
        list += (list.empty() ? "" : ", ") + std::to_string(c);
    // Only a W command can end a phase, so without one the show would stay in its first.
    if (channels.empty())
        report.add(CheckLevel::fault, "module: no W commands at all: the first phase never ends");
    else
        report.add(CheckLevel::ok,
                   format("module: %zu W commands, on channel%s %s", scan.commands.size(),
                          channels.size() == 1 ? "" : "s", list.c_str()));
    if (!s.started_at_one)
        report.add(CheckLevel::warning, "module: a single song position: the show cannot jump to "
                                        "position 1 and plays position 0 aloud");

    // Every command the show receives, phase by phase.
    int phase = 0;
    // The first tick of the current phase; lengths within the phase are measured from it.
    long phase_start = 0;
    // For each command value, the tick at which it first came in the current phase, or -1 if it
    // has not come yet.
    long cue_at[256];
    for (long& t : cue_at)
        t = -1;
    // Keyed by position rather than pattern, because a pattern used at several positions may be
    // reached at one and not at another.
    std::set<std::tuple<unsigned, unsigned, unsigned>> reached;
    for (const sound::ScheduledSync& w : s.syncs) {
        reached.insert({w.position, w.row, w.value});
        const std::string where =
            format("%s pos %u row %u ch %d: tick %ld (%s), phase %d (%s)",
                   cue_name(w.value).c_str(), w.position, w.row, w.channel + 1, w.tick,
                   time_of(w.tick).c_str(), phase + 1, phase_names[phase]);
        const Cue* cue = cue_of(w.value);
        if (!cue) {
            report.add(CheckLevel::warning, where + ": a value the show ignores");
            continue;
        }
        if (w.value != cue_next_part) {
            // In phases 3 and 4 the outgoing part (the planes, the dot cube)
            // shows only until its 128-tick fade is over.
            const bool faded_out =
                w.tick - phase_start + 1 > 128 && ((phase == 2 && w.value == cue_text_pulse) ||
                                                   (phase == 3 && w.value == cue_camera_back));
            // The phases field holds one bit for each phase, the lowest for phase 1, so a cue for
            // phase 3 is tested with 1 << 2.
            if (!(cue->phases & 1 << phase) || faded_out)
                report.add(CheckLevel::warning, where +
                                                    ": nothing shown in this phase reacts to it (" +
                                                    cue->effect + ")");
            else
                report.add(CheckLevel::ok, where + ": " + cue->effect);
            // Only the first arrival is kept. A repeat does not move it, so the lengths worked out
            // at the end of the phase run from the moment the effect first started.
            if (cue_at[w.value] < 0)
                cue_at[w.value] = w.tick;
            continue;
        }
        // A phase ends: what it needed before it did.
        const long shown = w.tick - phase_start + 1;
        const std::string phase_text = format("phase %d (%s)", phase + 1, phase_names[phase]);
        // Reads cue_at of the phase that is ending, so every use has to come before the table is
        // cleared further down.
        const auto needs = [&](unsigned value, const char* without) {
            if (cue_at[value] < 0)
                report.add(CheckLevel::warning,
                           format("%s ends without a %s: %s", phase_text.c_str(),
                                  cue_name(value).c_str(), without));
        };
        if (phase_needs[phase].what && shown < phase_needs[phase].ticks)
            report.add(CheckLevel::warning, where + format(": ends the phase after %ld ticks: %s",
                                                           shown, phase_needs[phase].what));
        else
            report.add(CheckLevel::ok,
                       where + (phase < 6 ? format(": ends the phase after %ld ticks; phase %d "
                                                   "begins at tick %ld",
                                                   shown, phase + 2, w.tick + 1)
                                          : format(": ends the show after %ld ticks", shown)));
        if (phase == 0)
            needs(cue_logo_out, "the logo never fades out");
        if (phase == 3) {
            needs(cue_collapse,
                  "the web does not collapse; the sphere opens over its last picture");
            if (cue_at[cue_collapse] >= 0 && cue_at[cue_collapse] - phase_start + 1 < 128)
                report.add(CheckLevel::warning,
                           format("%s: its W05 comes %ld ticks in, before the 128-tick zoom has "
                                  "ended: the web is never seen whole",
                                  phase_text.c_str(), cue_at[cue_collapse] - phase_start + 1));
            // The band is black when the sphere opens only after a whole
            // collapse; a shorter one leaves a strip of the web around it.
            const long collapse = cue_at[cue_collapse] >= 0 ? w.tick - cue_at[cue_collapse] : 48;
            if (collapse < 48)
                report.add(
                    CheckLevel::ok,
                    format("%s ends %ld ticks after its W05: the sphere opens over a %ld-row "
                           "strip of the web (48 ticks would leave black)",
                           phase_text.c_str(), collapse, 239 - 5 * collapse));
        }
        if (phase == 5)
            needs(cue_white_out, "the scene does not fade to white before the greetings");
        if (phase == 6) {
            needs(cue_fade_out, "the show ends without its fade to black");
            // Here the distance is taken without the + 1: a fade started at tick 5000 is complete
            // if the W01 comes at tick 5127 or later.
            if (cue_at[cue_fade_out] >= 0 && w.tick - cue_at[cue_fade_out] < 127)
                report.add(CheckLevel::warning,
                           format("%s ends %ld ticks after its W0A: the fade needs 127 to "
                                  "reach black",
                                  phase_text.c_str(), w.tick - cue_at[cue_fade_out]));
        }
        // Cleared for each phase, so that a cue given in one phase does not count as given in the
        // next.
        for (long& t : cue_at)
            t = -1;
        // The tick carrying the W01 still belongs to the phase it ends; the new one starts on the
        // tick after.
        phase_start = w.tick + 1;
        ++phase;
    }
    // It takes seven W01 commands to get through the show. With fewer, the reason depends on
    // whether the song started over within the tick limit, which shows that a full pass held no
    // further W01, or the schedule ran into the limit first.
    if (phase < 7) {
        report.add(CheckLevel::fault,
                   format("phase %d (%s) never ends: no W01 comes after tick %ld (%s)", phase + 1,
                          phase_names[phase], phase_start - 1,
                          s.first_restart >= 0 && s.ticks < sound::schedule_tick_limit
                              ? "a whole pass of the song brings none"
                              : "the check gave up after 30 minutes"));
    } else {
        report.add(CheckLevel::ok, format("the show ends at tick %ld (%s)", phase_start - 1,
                                          time_of(phase_start - 1).c_str()));
        if (s.first_restart >= 0)
            report.add(CheckLevel::warning,
                       format("module: the song starts over at tick %ld (position %d) before the "
                              "show ends; its cues come again",
                              s.first_restart, s.restart_position));
    }

    // The commands the show never receives.
    std::set<int> in_song(scan.orders.begin(), scan.orders.end());
    // These are the commands as they stand in the patterns, each listed once, whereas the replay
    // above saw them as they were played.
    for (const sound::SyncCommand& c : scan.commands) {
        if (!in_song.count(c.pattern)) {
            report.add(CheckLevel::warning,
                       format("%s pattern %d row %d ch %d: the pattern is not in the song order: "
                              "never played",
                              cue_name(c.value).c_str(), c.pattern, c.row, c.channel + 1));
            continue;
        }
        // A command is looked for at each position that plays its pattern. With the orders 1, 3, 3
        // a command in pattern 3 is checked at positions 1 and 2, and may be reported for one of
        // them only.
        for (size_t position = 0; position < scan.orders.size(); ++position) {
            if (scan.orders[position] != c.pattern ||
                reached.count({unsigned(position), unsigned(c.row), c.value}))
                continue;
            const std::string where = format("%s pos %zu row %d ch %d", cue_name(c.value).c_str(),
                                             position, c.row, c.channel + 1);
            if (position == 0)
                report.add(CheckLevel::warning,
                           where + ": position 0 plays silently while the show builds its parts: "
                                   "the show never receives it");
            else if (phase == 7)
                report.add(CheckLevel::ok, where + ": after the show has ended");
            else
                report.add(CheckLevel::warning, where + ": never reached");
        }
    }
}

}  // namespace

// archive_list takes a plain function and a context pointer, so the lambda captures nothing and
// finds the vector through the context. count may be null; it receives what archive_list returned,
// which can be negative on failure and so says more than an empty vector.
std::vector<ArchiveListEntry> archive_entries(const std::string& archive, long* count)
{
    std::vector<ArchiveListEntry> entries;
    const long listed = archive_list(
        archive.c_str(),
        [](const ArchiveListEntry& e, void* context) {
            static_cast<std::vector<ArchiveListEntry>*>(context)->push_back(e);
        },
        &entries);
    if (count)
        *count = listed;
    return entries;
}

// Runs the checks in a fixed order and gathers them in one report. The archive's three checks
// depend on it opening; the module is a separate file and is checked in either case.
CheckReport check_show_data(const std::string& folder)
{
    CheckReport report;
    const std::string archive = folder + "/" + archive_path;
    long entries = archive_list(
        archive.c_str(), [](const ArchiveListEntry&, void*) {}, nullptr);
    // A listing alone is not enough: the archive must also open the way the show opens it. Failing
    // that, the count is set to -1, so both failures end in the same fault.
    if (FILE* f = archive_open(archive.c_str()))
        std::fclose(f);
    else
        entries = -1;
    if (entries < 0) {
        report.add(CheckLevel::fault,
                   std::string(archive_path) +
                       ": missing, or not a readable archive of the show (the show stops, "
                       "exit code 5)");
    } else {
        report.add(CheckLevel::ok, format("%s: %ld members", archive_path, entries));
        check_pictures(archive, report);
        check_members(archive, report);
        check_scene(archive, report);
    }
    check_module(folder + "/tune2000.xm", report);
    return report;
}
