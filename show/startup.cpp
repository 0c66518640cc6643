// Start-up and shutdown: builds the tables, loads the pictures and the
// scene, starts the music silently, opens the display and runs the show;
// afterwards gives everything back and prints the credits.
#include "show/startup.h"

#include <unistd.h>

#include <cstdio>

#include "core/clock.h"
#include "core/tables.h"
#include "render3d/sphere.h"
#include "resources/pictures.h"
#include "resources/scene_loader.h"
#include "show/data_files.h"
#include "show/sequencer.h"

// Reports a failure once the display may be open: the console is closed,
// the line printed, the surface destroyed.
static int fail(const char* text, int code)
{
    console.error(text);
    // Still null when no display could be opened; deleting null does nothing.
    delete show_surface;
    show_surface = nullptr;
    return code;
}

static void print_credits()
{
    std::printf("\n      ..Zelvar..    ");
    std::printf("\n   at Tressil 2000\n\n");
    std::printf("\n    %s\n\n", group_web_address);
    std::fflush(stdout);
}

// Data is checked and loaded before the console opens, so those failures print plainly and return
// directly. Later failures first release the music and sound already started, then go through
// fail.
int start_show(int argc, char** argv)
{
    locate_show_data();
    build_lookup_tables();
    if (access(show_archive_path, F_OK) != 0) {
        std::printf("Textures\nmissing archive: %s (looked in %s)\n", archive_name,
                    data_folders_looked_in);
        std::fflush(stdout);
        return exit_missing_picture;
    }
    if (!load_pictures(show_archive_path))
        return exit_missing_picture;
    init_sphere_mesh();
    if (!load_scene_from(show_archive_path))
        return exit_no_scene_or_timer;
    std::printf("Music\n");
    std::fflush(stdout);

    sound::startup();
    sound::set_option(sound::option_mixing_mode, sound::mixing_interpolating);
    // Any command-line argument brings up the sound set-up screen; a result of 0 ends the program
    // before a display exists.
    if (argc > 1 && sound::config_screen() == 0) {
        sound::close();
        return exit_setup_cancelled;
    }
    sound::init();

    console.open(band_width, screen_height, argc, argv, kit_defaults);
    if (!console.ok() && !console.open("FUZZY32", band_width, screen_height, kit_defaults)) {
        sound::close();
        return fail("unable to init hicolor mode!", exit_no_display);
    }
    const Format format("ARGB8888");
    show_surface = new Surface(console, band_width, screen_height, format,
                               SurfaceType::ordinary_memory, SurfaceLayout{});

    music_module = sound::load_module(show_module_path);
    if (!music_module) {
        // Read before sound::close, so that closing cannot replace the error being reported.
        const int error = sound::last_error();
        sound::close();
        if (access(show_module_path, F_OK) != 0) {
            // The fixed words and module name take 47 characters, so the 64 extra bytes leave room
            // for the longest folder list.
            char text[sizeof data_folders_looked_in + 64];
            std::snprintf(text, sizeof text, "module file not found: %s (looked in %s)",
                          module_name, data_folders_looked_in);
            return fail(text, exit_no_music);
        }
        return fail(sound::error_text(error), exit_no_music);
    }
    music_handle = sound::play_module(music_module, 1);
    if (music_handle == 0) {
        const int error = sound::last_error();
        sound::free_module(music_module);
        sound::close();
        return fail(sound::error_text(error), exit_no_music);
    }
    if (!sound::set_timer_callbacks(30000, false, on_timer_tick, nullptr, nullptr)) {
        sound::stop_module(music_handle);
        sound::free_module(music_module);
        sound::close();
        return fail("unable to setup timer callback!", exit_no_scene_or_timer);
    }
    sound::set_music_sync_callback(music_handle, on_music_sync);
    // The module already plays from here on, unheard, until start_show_parts moves it to position
    // 1 and raises the volume to 64.
    sound::set_music_volume(music_handle, 0);
    // The lock lasts until stop_show; screen and band point into the locked pixels and must not be
    // used after the unlock.
    screen = static_cast<uint32_t*>(show_surface->lock(LockMode::read_write));
    band = screen + band_width * band_top;
    return show_ready;
}

int stop_show()
{
    // A phase marked end_on_cue stops on a held Escape without reading the key, so keys can still
    // be waiting here.
    while (console.key())
        console.read();
    // Playback stops before the module it plays from is freed.
    sound::stop_module(music_handle);
    sound::free_module(music_module);
    sound::close();
    show_surface->unlock();
    release_parts();  // the scene part reads the scene's records: before the scene
    release_scene();
    console.close();
    print_credits();
    delete show_surface;
    show_surface = nullptr;
    return exit_ok;
}

int show_main(int argc, char** argv)
{
    const int started = start_show(argc, argv);
    // show_ready is -1, apart from the exit codes 0 to 5. After a failed start stop_show must not
    // run, as it uses the surface and music unconditionally.
    if (started != show_ready)
        return started;
    run_show();
    return stop_show();
}
