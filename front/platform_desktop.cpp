// platform_desktop.cpp: Linux (X11, Wayland) and Windows, where the program owns its loop and
// SDL names the system it runs on at run time.
#include "front/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The title of the box that shows a start-up failure.
constexpr const char* failure_box_title = "Keyfall";
// The longest line of text in that box, in characters.
constexpr std::size_t failure_box_columns = 72;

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

} // namespace

void choose_present_path() {
    // X11 and Windows present through shared memory and GDI, not SDL's GL or Direct3D texture,
    // which without a GPU runs on software GL at many times the CPU per frame
    // (docs/performance.md). Wayland's driver has only the texture.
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
    static_cast<void>(display_index);
    return front_size{window_width, window_height};
}

front_size window_pixels(SDL_Window* window) {
    front_size pixels{0, 0};
    SDL_GetWindowSizeInPixels(window, &pixels.w, &pixels.h);
    return pixels;
}

bool window_surface_has_pixels() {
    // SDL 2.26 sizes the window's surface in the window's units (SDL_CreateWindowFramebuffer),
    // which on Wayland are the output's scale times fewer than its pixels. Its own surface there
    // is a renderer's streaming texture all the same, which the loop then makes at the pixel size.
    return !on_video_driver("wayland");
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

void show_start_up_failure(const std::string& line) {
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
    while (run_frame(session) == frame_outcome::presented) {
    }
    shut_down(session);
    return 0;
}
