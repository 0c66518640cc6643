// Writes the captured frames' outputs - PNG shots, the Y4M stream, the MP4's
// video - in the order the frames come, on a thread of its own while the
// show draws on (the capture has one for the shots and one for the streams). A frame for the
// streams is converted to its Y, U and V planes first, here (the fast forms convert at about half
// the speed of a memcpy of the screen, and a copy of the screen to hand over would leave the caches
// just the same), and only the writing waits for the thread; a frame for a shot is copied, its
// compression being the slow part. Both go into a ring of frames, which the thread looks at every
// millisecond on its own timer: the frame loop never wakes it (a wake-up costs the waker up to a
// few hundred microseconds on a virtual machine) unless the ring is full or everything is to be
// written now. In line, when the process has one core.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture_output.h"

class FrameWriter {
public:
    // `threaded`: on a thread of its own (else every write is done in put);
    // `y4m_name` names the Y4M stream in its failure.
    FrameWriter(bool threaded, std::string y4m_name);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // The frame's outputs: a PNG at `png_path` (none when empty), then the
    // frame on each stream given (null: none). Waits for room in the ring.
    void put(const uint32_t* pixels, int width, int height, const std::string& png_path,
             Y4mWriter* y4m, Y4mWriter* mp4_video);
    // Waits until everything put is written (the streams are not flushed).
    void finish();
    // What failed first ("cannot write ..."), empty while nothing has.
    std::string failure();

private:
    struct Job {
        std::vector<uint32_t> pixels;  // for the shot
        std::vector<uint8_t> planes;   // for the streams
        int width = 0;
        int height = 0;
        std::string png_path;
        Y4mWriter* y4m = nullptr;
        Y4mWriter* mp4_video = nullptr;
    };
    static constexpr size_t ring_size = 8;
    static constexpr std::chrono::microseconds poll{1000};

    std::string write(const Job& job, const uint32_t* pixels, const uint8_t* planes);
    void note(const std::string& failed);
    void run();
    void wake_locked();

    bool threaded_;
    std::string y4m_name_;
    std::mutex mutex_;
    std::condition_variable work_;  // the thread waits here
    std::condition_variable room_;  // put and finish wait here
    Job ring_[ring_size];
    Job in_line_;           // the planes' buffer when writing in line
    size_t first_ = 0;      // the oldest job not yet written
    size_t queued_ = 0;     // jobs from first_ on
    bool writing_ = false;  // the thread is to write until the ring is empty, now
    bool stop_ = false;
    int waiters_ = 0;  // waits on room_ under way
    std::string failure_;
    std::atomic<bool> failed_{false};  // failure_ is set: looked at every frame without the lock
    std::thread thread_;
};
