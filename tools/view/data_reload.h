// The viewer's reload on save: a watch on the data folder that reports a
// finished save of the archive or the module, and the reload itself, which
// replaces the show's pictures, scene and module only when all of them load.
#pragma once
#include <chrono>
#include <string>

class DataWatch {
public:
    // Watches `folder` (by default the one start-up read the data from).
    explicit DataWatch(const std::string& folder = data_folder());
    static std::string data_folder();
    ~DataWatch();
    DataWatch(const DataWatch&) = delete;
    DataWatch& operator=(const DataWatch&) = delete;

    // False when the folder cannot be watched (the viewer then plays on
    // without reloading).
    bool active() const { return fd_ >= 0; }
    // True once a save has settled: vestrel.y2k or tune2000.xm closed after
    // writing or renamed into place, and then `settle` without a further
    // one (a tracker writes a module in several steps). Never blocks.
    bool saved(std::chrono::milliseconds settle = std::chrono::milliseconds(300));

private:
    int fd_ = -1;
    bool pending_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Loads vestrel.y2k and tune2000.xm from where start-up found them, as it
// does (pictures, scene, module) and, when every one loads, puts them in
// place of the show's: the music is stopped and the parts released (the
// scene part reads the scene's records), so the show must be started again.
// Otherwise returns false with `reason` and leaves the show as it was.
bool reload_show_data(std::string& reason);
