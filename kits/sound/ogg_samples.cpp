// Ogg Vorbis samples decoded with libvorbisfile from memory, the module
// rebuilt around the decoded data.
#include "kits/sound/ogg_samples.h"

#include <cstdio>
#include <cstring>

#include <vorbis/vorbisfile.h>

namespace sound {
namespace {

// Replaces the Ogg Vorbis data of a module's listed samples with plain 16-bit mono, delta-coded
// data. decode_ogg_samples walks the list in file order and hands each stream to decode_stream,
// which runs libvorbisfile over a Source through the source_ callbacks. The new module grows in a
// second buffer, where the sample headers are patched to match the decoded data. The input is
// replaced only after the last sample succeeds, so a failure leaves it as it was.
constexpr size_t sample_type_at = 14;  // in the 40-byte sample header
constexpr uint8_t sample_16bit = 0x10;
constexpr uint8_t sample_stereo = 0x20;

// Assembled byte by byte, so the result is little-endian on any host and `p` needs no alignment.
uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

bool fail(std::string& error, const CompressedSample& s, const char* what)
{
    char text[200];
    std::snprintf(text, sizeof text, "instrument %u sample %u: %s", s.instrument, s.sample, what);
    error = text;
    return false;
}

// libvorbisfile's reads over a buffer.
struct Source {
    const uint8_t* data;
    size_t size;
    // Never passes `size`: source_read and source_seek both keep it in range, and the subtraction
    // in source_read relies on that.
    size_t at;
};

size_t source_read(void* to, size_t size, size_t count, void* self)
{
    auto* s = static_cast<Source*>(self);
    const size_t want = size * count;
    const size_t n = want < s->size - s->at ? want : s->size - s->at;
    std::memcpy(to, s->data + s->at, n);
    s->at += n;
    // Whole items read, as fread counts them; 0 at the end of the buffer tells libvorbisfile that
    // the data is over.
    return size ? n / size : 0;
}

int source_seek(void* self, ogg_int64_t offset, int whence)
{
    auto* s = static_cast<Source*>(self);
    const ogg_int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? ogg_int64_t(s->at)
                                                  : ogg_int64_t(s->size);
    if (offset < -base || base + offset > ogg_int64_t(s->size))
        return -1;
    s->at = size_t(base + offset);
    return 0;
}

long source_tell(void* self) { return long(static_cast<Source*>(self)->at); }

const char* vorbis_error(long code)
{
    switch (code) {
    case OV_ENOTVORBIS: return "damaged Ogg Vorbis stream (not Vorbis data)";
    case OV_EVERSION: return "damaged Ogg Vorbis stream (unknown Vorbis version)";
    case OV_EBADHEADER: return "damaged Ogg Vorbis stream (bad Vorbis header)";
    case OV_HOLE: return "damaged Ogg Vorbis stream (pages missing or corrupt)";
    case OV_EBADLINK: return "damaged Ogg Vorbis stream (bad link)";
    case OV_EREAD: return "damaged Ogg Vorbis stream (cut short)";
    default: return "damaged Ogg Vorbis stream";
    }
}

// Decodes one stream into 16-bit mono frames appended to `frames`; false
// with `why` set.
bool decode_stream(const uint8_t* data, size_t size, uint64_t room, std::vector<int16_t>& frames,
                   const char*& why)
{
    Source source{data, size, 0};
    // No close callback: the buffer belongs to the caller and must outlive only this call.
    const ov_callbacks callbacks{source_read, source_seek, nullptr, source_tell};
    OggVorbis_File file;
    const int opened = ov_open_callbacks(&source, &file, nullptr, 0, callbacks);
    if (opened != 0) {
        why = vorbis_error(opened);
        return false;
    }
    bool ok = true;
    int16_t chunk[4096];
    for (;;) {
        int link = 0;
        // Asks for little-endian, 2-byte, signed samples. `got` counts bytes over all channels
        // interleaved: 8192 bytes of stereo are 8192 / 2 / 2 = 2048 frames.
        const long got =
            ov_read(&file, reinterpret_cast<char*>(chunk), sizeof chunk, 0, 2, 1, &link);
        if (got == 0)
            break;
        // Even a gap that libvorbisfile could read past (OV_HOLE) fails the whole sample.
        if (got < 0) {
            why = vorbis_error(got);
            ok = false;
            break;
        }
        // Asked after each read, since a chained stream may change its channel count from one link
        // to the next.
        const vorbis_info* info = ov_info(&file, link);
        const int channels = info && info->channels > 0 ? info->channels : 1;
        const size_t count = size_t(got) / 2 / size_t(channels);
        // `room` is in bytes and a frame takes two. The caller passes what earlier samples left
        // over, so the limit holds for all samples together.
        if ((frames.size() + count) * 2 > room) {
            why = "decoded sample data larger than 256 MiB";
            ok = false;
            break;
        }
        for (size_t i = 0; i < count; ++i) {
            // Wider than the samples so the sum cannot overflow: 30000 and 20000 add up to 50000
            // and average to 25000.
            long sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += chunk[i * size_t(channels) + size_t(c)];
            frames.push_back(int16_t(sum / channels));
        }
    }
    ov_clear(&file);
    return ok;
}

}  // namespace

bool decode_ogg_samples(std::vector<uint8_t>& bytes, const std::vector<CompressedSample>& samples,
                        std::string& error)
{
    if (samples.empty())
        return true;
    std::vector<uint8_t> out;
    size_t copied = 0;  // bytes of the input up to here are in `out`
    uint64_t decoded_bytes = 0;
    std::vector<int16_t> frames;
    for (const CompressedSample& s : samples) {
        // The scan walks forward; the data of each lies after its header and
        // after the previous sample's data, whole inside the file.
        if (s.data_at < copied || s.header_at + 40 > s.data_at)
            return fail(error, s, "sample data out of order");
        if (s.data_bytes > bytes.size() - s.data_at)
            return fail(error, s, "damaged Ogg Vorbis stream (cut short by the end of the file)");
        frames.clear();
        const char* why = "";
        if (!decode_stream(bytes.data() + s.data_at + 4, size_t(s.data_bytes) - 4,
                           max_decoded_sample_bytes - decoded_bytes, frames, why))
            return fail(error, s, why);
        decoded_bytes += frames.size() * 2;

        out.insert(out.end(), bytes.begin() + long(copied), bytes.begin() + long(s.data_at));
        copied = size_t(s.data_at + s.data_bytes);
        // The header now lies at the same distance before the data.
        uint8_t* header = out.data() + out.size() - (s.data_at - s.header_at);
        // Read before the type byte is rewritten below, as the loop fields are still in the old
        // width.
        const uint8_t type = header[sample_type_at];
        const uint32_t width = type & sample_16bit ? 2 : 1;  // bytes per frame as stored
        put32(header, uint32_t(frames.size() * 2));
        // Loop start, then loop length, go from old bytes to frames to 16-bit bytes: 1000 in an
        // 8-bit sample becomes 2000, in a 16-bit one it stays 1000.
        put32(header + 4, get32(header + 4) / width * 2);
        put32(header + 8, get32(header + 8) / width * 2);
        // The other bits, the loop type among them, are kept: 0x21 becomes 0x11.
        header[sample_type_at] = uint8_t((type | sample_16bit) & ~sample_stereo);
        // Delta-coded, as XM stores every sample.
        int16_t previous = 0;
        for (int16_t v : frames) {
            // Unsigned so that it wraps: from 30000 to -30000 the delta is 5536, and adding it
            // back in 16 bits gives -30000 again.
            const uint16_t delta = uint16_t(uint16_t(v) - uint16_t(previous));
            out.push_back(uint8_t(delta));
            out.push_back(uint8_t(delta >> 8));
            previous = v;
        }
    }
    out.insert(out.end(), bytes.begin() + long(copied), bytes.end());
    bytes.swap(out);
    return true;
}

}  // namespace sound
