/*
 * Passes frames from put to their outputs through a ring of eight jobs under one mutex. put fills
 * the slot behind the last queued job and then counts it in; run takes the oldest, writes it with
 * the lock released, and only then counts it out. Without a thread, put calls write itself. Errors
 * go through note, which keeps the first for failure to return. Only one thread at a time may call
 * put, since it fills its slot unlocked.
 */
#include "frame_writer.h"

#include <cstring>
#include <utility>

#include "tools/png_writer.h"

FrameWriter::FrameWriter(bool threaded, std::string y4m_name)
    : threaded_(threaded), y4m_name_(std::move(y4m_name))
{
    if (threaded_)
        thread_ = std::thread([this] { run(); });
}

FrameWriter::~FrameWriter()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // run returns only with stop_ set and the ring empty, so jobs still queued are written
        // before the join ends.
        stop_ = true;
        writing_ = true;
    }
    work_.notify_one();
    thread_.join();
}

// One frame's outputs in order, from its pixels (the shot) and its planes
// (the streams); what failed first, or nothing.
std::string FrameWriter::write(const Job& job, const uint32_t* pixels, const uint8_t* planes)
{
    std::string failed;
    if (!job.png_path.empty() && !write_png_words(job.png_path, pixels, job.width, job.height))
        failed = "cannot write " + job.png_path;
    // failed.empty() is tested last, so the stream still gets its frame after a failed shot; only
    // the second message is dropped.
    if (job.y4m && !job.y4m->write_planes(planes) && failed.empty())
        failed = "cannot write the Y4M stream " + y4m_name_;
    if (job.mp4_video && !job.mp4_video->write_planes(planes) && failed.empty())
        failed = "ffmpeg stopped reading the video";
    return failed;
}

void FrameWriter::note(const std::string& failed)
{
    if (failed.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty())
        failure_ = failed;
    failed_.store(true, std::memory_order_release);
}

void FrameWriter::wake_locked()
{
    // writing_ stays set until run finds the ring empty, so one notify covers the whole drain.
    if (writing_)
        return;
    writing_ = true;
    work_.notify_one();
}

void FrameWriter::put(const uint32_t* pixels, int width, int height, const std::string& png_path,
                      Y4mWriter* y4m, Y4mWriter* mp4_video)
{
    if (png_path.empty() && !y4m && !mp4_video)
        return;
    const size_t count = static_cast<size_t>(width) * height;
    const auto fill = [&](Job& job) {
        job.width = width;
        job.height = height;
        job.png_path = png_path;
        job.y4m = y4m;
        job.mp4_video = mp4_video;
        if (y4m || mp4_video) {
            job.planes.resize(count * 3);
            yuv444_planes(pixels, count, job.planes.data());
        }
    };
    if (!threaded_) {
        fill(in_line_);
        note(write(in_line_, pixels, in_line_.planes.data()));
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (queued_ == ring_size) {
        wake_locked();
        ++waiters_;
        room_.wait(lock, [this] { return queued_ < ring_size; });
        --waiters_;
    }
    // The slot holds even if run finishes a job meanwhile: first_ 6 and queued_ 3 give 9 % 8 = 1,
    // and so do 7 and 2.
    Job& job = ring_[(first_ + queued_) % ring_size];
    lock.unlock();
    // The slot is ours until it is queued: the thread takes only queued jobs.
    fill(job);
    // write reads pixels only for a shot, so without one the slot may keep an older frame's.
    if (!png_path.empty()) {
        job.pixels.resize(count);
        std::memcpy(job.pixels.data(), pixels, count * sizeof(uint32_t));
    }
    lock.lock();
    ++queued_;
}

void FrameWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait_for(lock, poll, [this] { return queued_ > 0 || writing_; });
        // Also reached when the poll times out. finish waits for writing_ to clear here, not just
        // for queued_ to reach 0.
        if (queued_ == 0) {
            writing_ = false;
            if (waiters_ > 0)
                room_.notify_all();
            if (stop_)
                return;
            continue;
        }
        // The job stays counted in queued_ while it is written, which keeps put off its slot.
        const Job& job = ring_[first_];
        lock.unlock();
        note(write(job, job.pixels.data(), job.planes.data()));
        lock.lock();
        first_ = (first_ + 1) % ring_size;
        --queued_;
        if (waiters_ > 0)
            room_.notify_all();
    }
}

void FrameWriter::finish()
{
    if (!threaded_)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    wake_locked();
    ++waiters_;
    room_.wait(lock, [this] { return queued_ == 0 && !writing_; });
    --waiters_;
}

std::string FrameWriter::failure()
{
    if (!failed_.load(std::memory_order_acquire))
        return {};
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}
