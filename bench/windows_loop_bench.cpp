// windows_loop_bench.cpp: frames per second and CPU per frame of the game's real loop on Windows,
// beside a plain SDL loop that only fills its window white and presents it.
//
// Usage: keyfall_windows_bench {game|fill|fill-texture} SECONDS
// game: the program's own start-up (present path included) and its frames, with no key pressed,
//       for SECONDS (less than a game lasts) or until the game ends.
// fill: an 800 x 600 window surface on the same present path; each frame one white fill and a
//       present.
// fill-texture: the same frames presented as SDL's texture framebuffer would present them: a
//       streaming texture of SDL's default renderer (Direct3D), filled, copied and presented.
// Prints one line: mode=M frames=N wall_us=W cpu_us=C path=P (the window surface's present hint,
// or the renderer's name); bench/windows_frame_rate turns runs of it into figures.
// A preloaded counter (the Linux figures' way) cannot reach into a Windows program, so this one
// runs the loop itself and reads its own CPU time from Windows.
#include "front/loop.h"
#include "front/platform.h"
#include "front/scale.h"

#include <SDL.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Windows counts process times in 100 ns units.
constexpr std::uint64_t filetime_units_per_us = 10;
constexpr std::uint32_t white_pixel = 0xFFFFFFFFU;

// Returns the process's user plus kernel time in microseconds.
std::uint64_t cpu_us() {
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto units = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32U) | t.dwLowDateTime;
    };
    return (units(kernel) + units(user)) / filetime_units_per_us;
}

// The framebuffer path SDL was told to take ("0": its own framebuffer, GDI on Windows).
std::string present_path_hint() {
    const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    return std::string("hint-") + (hint == nullptr ? "unset" : hint);
}

struct measured {
    std::uint64_t frames;
    std::uint64_t wall_us;
    std::uint64_t cpu_us;
    std::string path;
};

// Where a measured loop began: the process's CPU time and the wall clock, in microseconds.
struct loop_start {
    std::uint64_t cpu_us;
    std::uint64_t wall_us;
};

// Returns the CPU time and wall clock now.
loop_start start_loop() {
    return loop_start{cpu_us(), SDL_GetTicks64() * 1000U};
}

// Puts the wall and CPU time since start into out.
void end_loop(const loop_start& start, measured& out) {
    out.wall_us = SDL_GetTicks64() * 1000U - start.wall_us;
    out.cpu_us = cpu_us() - start.cpu_us;
}

// Takes the window's events; false once it was asked to close or limit_us have passed.
bool keep_looping(const loop_start& start, std::uint64_t limit_us) {
    bool open = true;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        open = open && event.type != SDL_QUIT;
    }
    return open && SDL_GetTicks64() * 1000U - start.wall_us < limit_us;
}

// Starts SDL's video and opens a window of the game's size; with own_present_path its surface
// takes the program's present path, chosen before the window as the program's start-up does. On
// failure prints why, closes SDL and returns nullptr.
SDL_Window* open_window(bool own_present_path) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return nullptr;
    }
    if (own_present_path) {
        choose_present_path();
    }
    SDL_Window* window = SDL_CreateWindow(nullptr, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          window_width, window_height, 0);
    if (window == nullptr) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        SDL_Quit();
    }
    return window;
}

// The real program's start-up and frames.
bool run_game(std::uint64_t limit_us, measured& out) {
    front_session session{};
    const std::string failure = start_up(session);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return false;
    }
    out.path = present_path_hint();
    const std::uint64_t frames_before = session.frames_presented;
    const loop_start start = start_loop();
    std::uint64_t now = start.wall_us;
    while (now - start.wall_us < limit_us && run_frame(session) == frame_outcome::presented) {
        now = SDL_GetTicks64() * 1000U;
    }
    end_loop(start, out);
    out.frames = session.frames_presented - frames_before;
    shut_down(session);
    return true;
}

// The plain loop: the same window size and present path, a white fill and a present per frame.
bool run_fill(std::uint64_t limit_us, measured& out) {
    SDL_Window* window = open_window(true);
    if (window == nullptr) {
        return false;
    }
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    if (screen == nullptr) {
        std::fprintf(stderr, "window surface: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    out.path = present_path_hint();
    const loop_start start = start_loop();
    while (keep_looping(start, limit_us)) {
        SDL_FillRect(screen, nullptr, white_pixel);
        SDL_UpdateWindowSurface(window);
        ++out.frames;
    }
    end_loop(start, out);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return true;
}

// The plain loop through a renderer's streaming texture, as SDL_CreateWindowTexture presents.
bool run_fill_texture(std::uint64_t limit_us, measured& out) {
    SDL_Window* window = open_window(false);
    if (window == nullptr) {
        return false;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    SDL_Texture* texture =
        renderer == nullptr
            ? nullptr
            : SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                window_width, window_height);
    if (texture == nullptr) {
        std::fprintf(stderr, "renderer: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    out.path = info.name;
    const loop_start start = start_loop();
    while (keep_looping(start, limit_us)) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
            std::memset(pixels, 0xFF, static_cast<std::size_t>(pitch) * window_height);
            SDL_UnlockTexture(texture);
        }
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        ++out.frames;
    }
    end_loop(start, out);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    constexpr std::uint64_t us_per_s = 1000000;
    if (argc != 3) {
        std::fprintf(stderr, "usage: keyfall_windows_bench {game|fill|fill-texture} SECONDS\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::uint64_t limit_us = std::strtoull(argv[2], nullptr, 10) * us_per_s;
    measured result{0, 0, 0, std::string{}};
    bool ran = false;
    if (mode == "game") {
        ran = run_game(limit_us, result);
    } else if (mode == "fill") {
        ran = run_fill(limit_us, result);
    } else if (mode == "fill-texture") {
        ran = run_fill_texture(limit_us, result);
    } else {
        std::fprintf(stderr, "keyfall_windows_bench: unknown mode %s\n", argv[1]);
        return 2;
    }
    if (!ran || result.frames == 0) {
        return 1;
    }
    std::printf("mode=%s frames=%llu wall_us=%llu cpu_us=%llu path=%s\n", argv[1],
                static_cast<unsigned long long>(result.frames),
                static_cast<unsigned long long>(result.wall_us),
                static_cast<unsigned long long>(result.cpu_us), result.path.c_str());
    return 0;
}
