/*
 * Pulls libxmp frames one at a time into carry_ and copies them out in whatever block sizes the
 * caller asks for. render refills carry_ only once it is used up, and it detects loops, the song's
 * end and new rows during that refill. start, stop and set_position empty carry_, so no old
 * samples survive a change.
 */
#include "kits/sound/player.h"

#include <algorithm>
#include <cstring>

namespace sound {

bool Player::start(xmp_context context, int rate, int interpolation, bool loop)
{
    stop();
    if (xmp_start_player(context, rate, 0) != 0)
        return false;
    xmp_set_player(context, XMP_PLAYER_INTERP, interpolation);
    // Set only after libxmp has accepted the context, so a failed start leaves the player stopped.
    context_ = context;
    loop_ = loop;
    ended_ = false;
    loop_base_ = 0;
    loops_ = 0;
    mark_next_row_ = false;
    rendered_ = 0;
    carry_.clear();
    carry_at_ = 0;
    return true;
}

void Player::stop()
{
    if (context_)
        xmp_end_player(context_);
    context_ = nullptr;
    carry_.clear();
    carry_at_ = 0;
}

bool Player::set_position(int position)
{
    if (!context_)
        return false;
    if (xmp_set_position(context_, position) < 0)
        return false;
    xmp_frame_info info;
    xmp_get_frame_info(context_, &info);
    // libxmp's count becomes the new baseline, so loops from before the jump neither end the song
    // nor mark a row.
    loop_base_ = info.loop_count;
    loops_ = 0;
    mark_next_row_ = false;
    ended_ = false;
    // What is left of the frame before the jump is dropped: the new position
    // starts with the next frame handed out.
    carry_.clear();
    carry_at_ = 0;
    return true;
}

void Player::render(int16_t* out, size_t frames, std::vector<RowEntry>& rows)
{
    size_t done = 0;
    while (done < frames) {
        if (carry_at_ >= carry_.size()) {
            carry_.clear();
            carry_at_ = 0;
            if (!context_ || ended_) {
                std::memset(out + done * 2, 0, (frames - done) * 4);
                break;
            }
            if (xmp_play_frame(context_) != 0) {
                ended_ = true;
                continue;
            }
            xmp_frame_info info;
            xmp_get_frame_info(context_, &info);
            // libxmp counts a loop when a row already played comes round again.
            if (info.loop_count > loop_base_ + loops_) {
                if (!loop_) {
                    ended_ = true;
                    continue;
                }
                // Kept relative to the baseline: with loop_base_ 2 and a count of 3, loops_
                // becomes 1.
                loops_ = info.loop_count - loop_base_;
                mark_next_row_ = true;
            }
            if (info.buffer_size <= 0) {  // a frame without sound would loop here forever
                ended_ = true;
                continue;
            }
            const int16_t* samples = static_cast<const int16_t*>(info.buffer);
            carry_.assign(samples, samples + info.buffer_size / 2);
            if (info.frame == 0) {
                // rendered_ grows only after the whole block, so adding done gives the row's
                // absolute frame: 2048 + 300 = 2348.
                rows.push_back({rendered_ + done, info.pos, info.row, mark_next_row_});
                mark_next_row_ = false;
            }
            continue;
        }
        const size_t take = std::min((carry_.size() - carry_at_) / 2, frames - done);
        const int16_t* from = carry_.data() + carry_at_;
        int16_t* to = out + done * 2;
        if (volume_ == 64) {
            std::memcpy(to, from, take * 4);
        } else {
            // Volume 32 turns a sample of 1000 into 500; the product is computed as int, so it
            // cannot overflow.
            for (size_t i = 0; i < take * 2; ++i)
                to[i] = static_cast<int16_t>(from[i] * volume_ / 64);
        }
        carry_at_ += take * 2;
        done += take;
    }
    // Silence counts too, so frame indices keep matching the output after the song ends.
    rendered_ += frames;
}

}  // namespace sound
