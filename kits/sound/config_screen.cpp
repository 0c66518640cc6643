// The sound set-up screen: three lines (output device, mixing rate, mixing
// mode) drawn on the terminal's alternate screen, so that nothing of it is
// left behind when it closes. Up/Down choose a line, Left/Right change its
// value, Enter accepts, Escape (or Ctrl-C, or end of input) cancels. The
// terminal's mode is restored on every way out.
#include <SDL.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kits/sound/kit_internal.h"
#include "kits/sound/quiet_alsa.h"
#include "kits/sound/sound.h"

namespace sound {
namespace {

constexpr int rates[] = {22050, 44100, 48000};
struct MixingChoice {
    int value;
    const char* name;
};
constexpr MixingChoice mixings[] = {
    {internal::mixing_nearest, "Fast (no interpolation)"},
    {internal::mixing_linear, "Linear interpolation"},
    {internal::mixing_interpolating, "Interpolating (high quality, slower)"},
};

void write_all(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// The device list: the system default, each output SDL names, and none.
std::vector<std::string> list_devices()
{
    std::vector<std::string> names;
    internal::silence_alsa_messages();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i)
            if (const char* name = SDL_GetAudioDeviceName(i, 0))
                names.emplace_back(name);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return names;
}

enum class Key { none, up, down, left, right, enter, cancel };

// Reads one key; an Escape byte not followed at once by more is Escape.
Key read_key(int fd)
{
    unsigned char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0)
        return Key::cancel;  // end of input or error
    if (c == '\r' || c == '\n')
        return Key::enter;
    if (c == 3 || c == 4)
        return Key::cancel;  // Ctrl-C, Ctrl-D
    if (c != 27)
        return Key::none;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0)
        return Key::cancel;
    unsigned char seq[2];
    if (::read(fd, &seq[0], 1) != 1)
        return Key::cancel;
    if (seq[0] != '[' && seq[0] != 'O')
        return Key::none;
    if (::poll(&p, 1, 50) <= 0 || ::read(fd, &seq[1], 1) != 1)
        return Key::none;
    switch (seq[1]) {
    case 'A': return Key::up;
    case 'B': return Key::down;
    case 'C': return Key::right;
    case 'D': return Key::left;
    default: return Key::none;
    }
}

class RawMode {
public:
    RawMode(int fd, const termios& saved) : fd_(fd), saved_(saved)
    {
        termios raw = saved;
        raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~(IXON | ICRNL | INLCR);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ok_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
    }
    ~RawMode() { tcsetattr(fd_, TCSANOW, &saved_); }
    bool ok() const { return ok_; }

private:
    int fd_;
    termios saved_;
    bool ok_ = false;
};

}  // namespace

int config_screen()
{
    if (!internal::started())
        return 0;
    const int in = STDIN_FILENO;
    termios saved;
    if (!isatty(in) || tcgetattr(in, &saved) != 0)
        return 0;
    const int out = isatty(STDOUT_FILENO) ? STDOUT_FILENO : in;

    RawMode raw(in, saved);
    if (!raw.ok())
        return 0;
    // Alternate screen, cursor hidden. Anything an audio driver prints while
    // the devices are listed lands here too and goes with the screen.
    write_all(out, "\x1b[?1049h\x1b[?25l");
    internal::Settings& settings = internal::settings();
    std::vector<std::string> devices = {"Default output"};
    for (std::string& name : list_devices())
        devices.push_back(std::move(name));
    devices.push_back("No sound");

    int device = 0;
    if (settings.no_sound)
        device = static_cast<int>(devices.size()) - 1;
    for (size_t i = 1; i + 1 < devices.size(); ++i)
        if (!settings.device.empty() && devices[i] == settings.device)
            device = static_cast<int>(i);
    int rate = 1;
    for (int i = 0; i < 3; ++i)
        if (rates[i] == settings.rate)
            rate = i;
    int mixing = 0;
    for (int i = 0; i < 3; ++i)
        if (mixings[i].value == settings.mixing)
            mixing = i;

    int line = 0;
    int result = 0;
    for (;;) {
        const std::string values[3] = {devices[device], std::to_string(rates[rate]) + " Hz",
                                       mixings[mixing].name};
        const char* labels[3] = {"Output device", "Mixing rate  ", "Mixing mode  "};
        std::string screen = "\x1b[H\x1b[2J\r\n  Sound set-up\r\n\r\n";
        for (int i = 0; i < 3; ++i) {
            screen += std::string("  ") + labels[i] + "  ";
            screen += i == line ? "\x1b[7m< " + values[i] + " >\x1b[0m" : "  " + values[i];
            screen += "\r\n";
        }
        screen += "\r\n  Up/Down: line   Left/Right: change   Enter: accept   Escape: cancel\r\n";
        write_all(out, screen);

        const Key key = read_key(in);
        if (key == Key::enter) {
            result = 1;
            break;
        }
        if (key == Key::cancel)
            break;
        const int step = key == Key::right ? 1 : key == Key::left ? -1 : 0;
        if (key == Key::up)
            line = (line + 2) % 3;
        if (key == Key::down)
            line = (line + 1) % 3;
        if (step) {
            int* value = line == 0 ? &device : line == 1 ? &rate : &mixing;
            const int count = line == 0 ? static_cast<int>(devices.size()) : 3;
            *value = (*value + step + count) % count;
        }
    }
    write_all(out, "\x1b[?25h\x1b[?1049l");  // cursor back, main screen back as it was

    if (result == 1) {
        settings.no_sound = device == static_cast<int>(devices.size()) - 1;
        settings.device = device == 0 || settings.no_sound ? std::string() : devices[device];
        settings.rate = rates[rate];
        settings.mixing = mixings[mixing].value;
    }
    return result;
}

}  // namespace sound
