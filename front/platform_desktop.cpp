// platform_desktop.cpp: Linux (X11, Wayland) and Windows, where the program owns its loop and
// SDL names the system it runs on at run time.
#include "front/platform.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The title of the box that shows the program's failure.
constexpr const char* failure_box_title = "Keyfall";
// The longest line of text in that box, in characters.
constexpr std::size_t failure_box_columns = 72;
// The dots per inch that X11's Xft.dpi and Windows' DPI give at scale 1 (100 %).
constexpr int unscaled_dpi = 96;
// The decimal base Xft.dpi is written in.
constexpr int decimal_base = 10;
// Windows' MONITOR_DEFAULTTONEAREST and MDT_EFFECTIVE_DPI (winuser.h, shellscalingapi.h).
constexpr std::uint32_t monitor_default_to_nearest = 2;
constexpr int effective_dpi = 0;

// True when SDL was built for Windows, whose paths may separate folders with a backslash.
bool on_windows() {
    return std::strcmp(SDL_GetPlatform(), "Windows") == 0;
}

// True when SDL runs the video driver of that name.
bool on_video_driver(const char* name) {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, name) == 0;
}

// Returns the text with each space that would let a line grow past the given width turned into a
// line break. SDL's box on X11 is as wide as its longest line, and a line naming every place the
// font was looked for could otherwise run off the screen; Windows wraps on its own all the same.
std::string wrapped(const std::string& text, std::size_t columns) {
    std::string out = text;
    std::size_t line_start = 0;
    std::size_t last_space = std::string::npos;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == ' ') {
            last_space = i;
        }
        if (i - line_start >= columns && last_space != std::string::npos &&
            last_space > line_start) {
            out[last_space] = '\n';
            line_start = last_space + 1;
            last_space = std::string::npos;
        }
    }
    return out;
}

// Returns the function of that name from a library SDL has loaded, as the type F.
template <typename F> F library_function(void* library, const char* name) {
    return reinterpret_cast<F>(SDL_LoadFunction(library, name));
}

// Returns X11's Xft.dpi, the scale GTK and Qt programs follow, or 0 where none is set. It is
// read as SDL_GetDisplayDPI reads it (XGetDefault), from libX11, which SDL has loaded already;
// SDL's own answer is not used, as it falls back to the monitor's size in millimetres where
// Xft.dpi is unset, and a desktop that sets no scale must get scale 1.
int xft_dpi() {
    void* xlib = SDL_LoadObject("libX11.so.6");
    if (xlib == nullptr) {
        return 0;
    }
    using open_display = void* (*)(const char*);
    using get_default = char* (*)(void*, const char*, const char*);
    using close_display = int (*)(void*);
    const auto open = library_function<open_display>(xlib, "XOpenDisplay");
    const auto get = library_function<get_default>(xlib, "XGetDefault");
    const auto close = library_function<close_display>(xlib, "XCloseDisplay");
    int dpi = 0;
    void* display = open == nullptr || get == nullptr || close == nullptr ? nullptr : open(nullptr);
    if (display != nullptr) {
        const char* value = get(display, "Xft", "dpi");
        // Written as a whole number, or with a fraction that no desktop's scale needs.
        dpi = value == nullptr ? 0 : static_cast<int>(std::strtol(value, nullptr, decimal_base));
        close(display);
    }
    SDL_UnloadObject(xlib);
    return dpi;
}

// Windows' POINT.
struct windows_point {
    std::int32_t x;
    std::int32_t y;
};

// Returns the effective DPI of the Windows monitor that shows the display's centre, or 0 where
// Windows cannot say (before 8.1). It is what SDL_GetDisplayDPI reports there, as a whole number.
int windows_monitor_dpi(int display_index) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display_index, &bounds) != 0) {
        return 0;
    }
    void* user32 = SDL_LoadObject("USER32.DLL");
    void* shcore = SDL_LoadObject("SHCORE.DLL");
    // x86-64 Windows has one calling convention, so WINAPI needs no mark of its own here.
    using monitor_from_point = void* (*)(windows_point, std::uint32_t);
    using dpi_for_monitor = std::int32_t (*)(void*, int, unsigned*, unsigned*);
    const auto monitor = user32 == nullptr
                             ? nullptr
                             : library_function<monitor_from_point>(user32, "MonitorFromPoint");
    const auto dpi =
        shcore == nullptr ? nullptr : library_function<dpi_for_monitor>(shcore, "GetDpiForMonitor");
    unsigned dpi_x = 0;
    unsigned dpi_y = 0;
    if (monitor != nullptr && dpi != nullptr) {
        const windows_point centre{bounds.x + bounds.w / 2, bounds.y + bounds.h / 2};
        if (dpi(monitor(centre, monitor_default_to_nearest), effective_dpi, &dpi_x, &dpi_y) != 0) {
            dpi_x = 0;
        }
    }
    if (shcore != nullptr) {
        SDL_UnloadObject(shcore);
    }
    if (user32 != nullptr) {
        SDL_UnloadObject(user32);
    }
    return static_cast<int>(dpi_x);
}

// Returns length times dpi / 96, rounded to the nearest whole number.
int at_dpi(int length, int dpi) {
    return (length * dpi + unscaled_dpi / 2) / unscaled_dpi;
}

} // namespace

void choose_present_path() {
    // X11 presents through shared memory, not SDL's default GL texture, which without a GPU runs
    // on software GL at many times the CPU per frame (docs/performance.md). SDL 2.26 already
    // takes GDI on Windows by itself; the hint keeps it so whatever SDL's default becomes.
    // Wayland's driver has only the texture.
    if (on_video_driver("x11") || on_video_driver("windows")) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
}

Uint32 window_flags() {
    // Wayland gives a window of this flag the output's scale in pixels and leaves its units as
    // they are; X11 and Windows ignore it.
    return SDL_WINDOW_ALLOW_HIGHDPI;
}

front_size window_units_on_display(int display_index) {
    // X11 and Windows count a window in device pixels and scale nothing themselves: the window
    // is made as many pixels larger as the desktop's DPI says, Xft.dpi on X11 (also Xwayland's,
    // where a Wayland desktop sets it for X programs) and the monitor's DPI on Windows. Wayland
    // scales by itself (window_flags): its units stay the game's.
    int dpi = 0;
    if (on_video_driver("x11")) {
        dpi = xft_dpi();
    } else if (on_video_driver("windows")) {
        dpi = windows_monitor_dpi(display_index);
    }
    if (dpi <= 0) {
        return front_size{window_width, window_height};
    }
    return front_size{at_dpi(window_width, dpi), at_dpi(window_height, dpi)};
}

void resize_window_to_place(SDL_Window* window) {
    // SDL hears of every change to a desktop window's size from the desktop itself.
    static_cast<void>(window);
}

bool is_folder_separator(char c) {
    return c == '/' || (c == '\\' && on_windows());
}

std::string native_path(const std::string& path) {
    std::string out = path;
    if (on_windows()) {
        // Windows accepts '/' as well, but writes '\\' in everything the player reads.
        for (char& c : out) {
            if (c == '/') {
                c = '\\';
            }
        }
    }
    return out;
}

void show_failure(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Started from a menu, a file manager or a shortcut, and always on Windows, where a program
    // with a window has no console, nobody reads stderr: the same line goes in a box. Without a
    // display the box cannot open, and the line on stderr is all there is.
    if (isatty(STDERR_FILENO) == 0) {
        const std::string text = wrapped(line, failure_box_columns);
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, failure_box_title, text.c_str(), nullptr);
    }
}

int run_frames(front_session& session) {
    frame_outcome outcome = frame_outcome::presented;
    while (outcome == frame_outcome::presented) {
        outcome = run_frame(session);
    }
    return end_program(session);
}
