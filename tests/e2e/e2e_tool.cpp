// e2e_tool.cpp: the end-to-end tests' eyes and hands on the X display: it reads the letters off
// the game's window (also inside a nested compositor's output), lists the keyboard map and opens
// a plain window of its own. It knows nothing of the game's code: only its font file.
#include "tests/e2e/letter_reader.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

// Prints a message and ends the tool with status 2, the tool's own failure.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "e2e_tool: %s\n", message.c_str());
    std::exit(2);
}

// Set by the X error handler; the tool checks it after each request that may fail.
int last_x_error = 0;

// Records an X error instead of ending the process, so a vanished window is reported cleanly.
int record_x_error(Display*, XErrorEvent* event) {
    last_x_error = event->error_code;
    return 0;
}

// Opens the display named by DISPLAY or ends the tool.
Display* open_display() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fail("cannot open the X display");
    }
    XSetErrorHandler(record_x_error);
    return display;
}

// Reads a window id given in decimal or in hexadecimal with 0x.
Window parse_window(const char* text) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || id == 0) {
        fail(std::string{"not a window id: "} + text);
    }
    return static_cast<Window>(id);
}

// Takes the window's current contents; prints why and returns false when the window cannot be
// read (gone, unmapped or not viewable).
bool grab_window(Display* display, Window window, picture& shot) {
    XWindowAttributes attributes{};
    last_x_error = 0;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || last_x_error != 0) {
        std::printf("unreadable no-such-window\n");
        return false;
    }
    if (attributes.map_state != IsViewable) {
        std::printf("unreadable not-viewable\n");
        return false;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    XSync(display, False);
    if (image == nullptr || last_x_error != 0) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
        std::printf("unreadable get-image-failed\n");
        return false;
    }
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
    const int red_shift = __builtin_ctzl(image->red_mask);
    const int green_shift = __builtin_ctzl(image->green_mask);
    const int blue_shift = __builtin_ctzl(image->blue_mask);
    for (int row = 0; row < shot.height; ++row) {
        for (int col = 0; col < shot.width; ++col) {
            const unsigned long value = XGetPixel(image, col, row);
            rgb& p = shot.pixels[static_cast<std::size_t>(row) * shot.width + col];
            p.r = static_cast<int>((value & image->red_mask) >> red_shift);
            p.g = static_cast<int>((value & image->green_mask) >> green_shift);
            p.b = static_cast<int>((value & image->blue_mask) >> blue_shift);
        }
    }
    XDestroyImage(image);
    return true;
}

// Writes the picture as a binary PPM file, for a look at a failing test.
void save_picture(const picture& shot, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fail("cannot write " + path);
    }
    std::fprintf(file, "P6\n%d %d\n255\n", shot.width, shot.height);
    for (const rgb& p : shot.pixels) {
        const unsigned char bytes[3] = {static_cast<unsigned char>(p.r),
                                        static_cast<unsigned char>(p.g),
                                        static_cast<unsigned char>(p.b)};
        std::fwrite(bytes, 1, 3, file);
    }
    std::fclose(file);
}

// The narrowest picture that may be a game window: a quarter of its 800 units.
constexpr int smallest_window_width = 200;

// The reference letters of the font file, rendered once for each size of picture they read.
struct reference_letters {
    std::string font_path;
    std::map<int, std::vector<glyph_template>> by_point_size;
};

// Returns the reference letters for a picture width pixels wide, rendered at the point size the
// game draws at that scale, or ends the tool.
const std::vector<glyph_template>& letters_for(reference_letters& references, int width) {
    const int point_size = point_size_for_width(width);
    auto found = references.by_point_size.find(point_size);
    if (found == references.by_point_size.end()) {
        std::string error;
        std::vector<glyph_template> templates =
            render_templates(references.font_path, point_size, error);
        // A picture a quarter of the game's width or less is no game window (the title bar that
        // shows first in a compositor's output, say): at its size a capital may have no ink.
        if (templates.empty() && width > smallest_window_width) {
            fail(error);
        }
        found = references.by_point_size.emplace(point_size, std::move(templates)).first;
    }
    return found->second;
}

// Prints what a picture of the game shows, in the lines look prints after its time: the size, how
// much is white, any ink left of column 100 (at the picture's scale), and every letter with its
// fit, lowest row, contrast, and the width of its antialiased rim beside its reference's: what
// the harness's Letter reads.
void print_reading(const picture& shot, reference_letters& references) {
    const letter_reading reading = read_letters(shot, letters_for(references, shot.width));
    std::printf("size %d %d\n", reading.width, reading.height);
    std::printf("white %ld of %ld\n", reading.white,
                static_cast<long>(reading.width) * reading.height);
    std::printf("left-strip-ink %ld\n", reading.left_strip_ink);
    for (const found_letter& found : reading.letters) {
        std::printf("letter %c %d %d %d %c %d %d %d %d %d\n", found.letter, found.x, found.y,
                    found.score, found.runner_up, found.runner_up_score, found.ink_bottom,
                    contrast(found.color), found.rim, found.reference_rim);
    }
}

// Prints what one screenshot of the window shows: when it was taken, the window's size, how much
// of it is white, any ink left of column 100, and every letter (print_reading).
// With inside set, the window is a compositor's output, and the game's window is first found in
// it (its place in the output is printed too); the whole output is saved.
void look(Display* display, Window window, reference_letters& references,
          const std::string& save_path, bool inside) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    picture shot;
    if (!grab_window(display, window, shot)) {
        return;
    }
    save_picture(shot, save_path);
    if (inside) {
        white_area area;
        if (!find_window_area(shot, area)) {
            std::printf("unreadable no-white-window\n");
            return;
        }
        shot = cut(shot, area);
        std::printf("at %d %d\n", area.left, area.top);
    }
    // The moment of the grab on the clock that Python's time.monotonic() reads.
    std::printf("time %ld.%06ld\n", static_cast<long>(now.tv_sec), now.tv_nsec / 1000);
    print_reading(shot, references);
}

// serve FONT: answers "look WINDOW PICTURE.ppm" lines from standard input, each with the lines
// of one screenshot and then "end", so that the reference letters and the connection to the X
// server are made once for a whole test. "look-inside WINDOW PICTURE.ppm" reads the game's window
// inside a compositor's output window.
int serve(int argc, char** argv) {
    if (argc != 3) {
        fail("usage: e2e_tool serve FONT");
    }
    reference_letters references{argv[2], {}};
    Display* display = open_display();
    char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char request[16];
        char window_text[64];
        char save_path[4000];
        if (std::sscanf(line, "%15s %63s %3999s", request, window_text, save_path) != 3 ||
            (std::strcmp(request, "look") != 0 && std::strcmp(request, "look-inside") != 0)) {
            fail(std::string{"unknown request: "} + line);
        }
        look(display, parse_window(window_text), references, save_path,
             std::strcmp(request, "look-inside") == 0);
        std::printf("end\n");
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}

// keymap: prints, for every key code that types a letter or digit in the current layout, the
// key code and the lower-case symbol it types without modifiers.
int keymap(int argc, char**) {
    if (argc != 2) {
        fail("usage: e2e_tool keymap");
    }
    Display* display = open_display();
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    for (int code = 8; code <= 255; ++code) {
        const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), state.group, 0);
        const char* name = sym == NoSymbol ? nullptr : XKeysymToString(sym);
        if (name != nullptr && std::strlen(name) == 1) {
            std::printf("%d %s\n", code, name);
        }
    }
    XCloseDisplay(display);
    return 0;
}

// window X Y W H: opens a plain grey window there, prints its id, and keeps it until the tool is
// ended or its standard input closes.
int plain_window(int argc, char** argv) {
    if (argc != 6) {
        fail("usage: e2e_tool window X Y WIDTH HEIGHT");
    }
    Display* display = open_display();
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(
        display, RootWindow(display, screen), std::atoi(argv[2]), std::atoi(argv[3]),
        static_cast<unsigned>(std::atoi(argv[4])), static_cast<unsigned>(std::atoi(argv[5])), 0,
        BlackPixel(display, screen), 0x808080);
    XStoreName(display, window, "e2e plain window");
    XMapRaised(display, window);
    XSync(display, False);
    std::printf("%lu\n", static_cast<unsigned long>(window));
    std::fflush(stdout);
    char rest[64];
    while (std::fread(rest, 1, sizeof rest, stdin) > 0) {
    }
    XCloseDisplay(display);
    return 0;
}

// Reads a binary PPM file with 255 as its largest value, as a browser test saves a canvas; ends
// the tool when the file is not one.
picture read_picture(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        fail("cannot read " + path);
    }
    picture shot;
    int largest = 0;
    // The one white-space byte after the header's last number is read by the last %*c.
    if (std::fscanf(file, "P6 %d %d %d%*c", &shot.width, &shot.height, &largest) != 3 ||
        shot.width <= 0 || shot.height <= 0 || largest != 255) {
        std::fclose(file);
        fail("not a binary PPM picture with 255 levels: " + path);
    }
    const std::size_t count = static_cast<std::size_t>(shot.width) * shot.height;
    std::vector<unsigned char> bytes(count * 3);
    const bool complete = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!complete) {
        fail("the picture is cut short: " + path);
    }
    shot.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        shot.pixels[i] = rgb{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    }
    return shot;
}

// serve-files FONT: answers "read PICTURE.ppm" lines from standard input, each with the reading
// of that picture (saved by its taker, such as a browser test from a canvas) and then "end". No
// display is opened.
int serve_files(int argc, char** argv) {
    if (argc != 3) {
        fail("usage: e2e_tool serve-files FONT");
    }
    reference_letters references{argv[2], {}};
    char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char path[4000];
        if (std::sscanf(line, "read %3999s", path) != 1) {
            fail(std::string{"unknown request: "} + line);
        }
        print_reading(read_picture(path), references);
        std::printf("end\n");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "serve") {
        return serve(argc, argv);
    }
    if (command == "keymap") {
        return keymap(argc, argv);
    }
    if (command == "window") {
        return plain_window(argc, argv);
    }
    if (command == "serve-files") {
        return serve_files(argc, argv);
    }
    fail("usage: e2e_tool serve|serve-files|keymap|window ...");
}
