// The show part interface: every part renders its current frame into a
// 640x240 window and moves its state on by whole 30 Hz ticks, and names the
// state it carries from frame to frame so that tools can keep it and go
// back to it.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

class PartState;

class Part {
public:
    // Renders the current frame into `buffer`, the first pixel of a 640x240
    // window with a row stride of 640 pixels. 120 writable rows lie above
    // and below the window.
    virtual void draw(uint32_t* buffer) = 0;
    // Moves the state on by `ticks` 30 Hz ticks (at least 1 in the show).
    virtual void advance(int32_t ticks) = 0;
    // Declared after the two operations, so their slot order stays. Parts
    // live until the show ends; the shutdown deletes them.
    virtual ~Part() = default;
    // Names, through state.keep, everything that draw and advance carry from
    // one frame to the next: the part's fields and the static arrays of its
    // file. Written beside that state, so that a new piece is named where
    // it is added.
    virtual void keep_state(PartState& state) = 0;
};

// A part's state between frames as bytes: save records the values its
// keep_state names, restore writes them back in the same order (into the
// same part, later). Used by tools, never by the show itself.
class PartState {
public:
    void save(Part& part)
    {
        bytes_.clear();
        restoring_ = false;
        part.keep_state(*this);
    }
    void restore(Part& part)
    {
        at_ = 0;
        restoring_ = true;
        part.keep_state(*this);
    }
    size_t size() const { return bytes_.size(); }

    template <class... T> void keep(T&... values) { (keep_one(values), ...); }

private:
    template <class T> void keep_one(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "a part's state is kept as bytes");
        if (restoring_) {
            if (at_ + sizeof value > bytes_.size())
                return;  // not saved from this part: left as it is
            std::memcpy(&value, bytes_.data() + at_, sizeof value);
            at_ += sizeof value;
        } else {
            const auto* p = reinterpret_cast<const unsigned char*>(&value);
            bytes_.insert(bytes_.end(), p, p + sizeof value);
        }
    }

    std::vector<unsigned char> bytes_;
    size_t at_ = 0;
    bool restoring_ = false;
};
