// loop.cpp: one thread runs the frames, unthrottled on the desktop and paced by the browser in a
// page; the letters' timing comes from the game's deadlines alone, whatever the frame rate.
#include "front/loop.h"

#include "front/font.h"
#include "front/frame.h"
#include "front/platform.h"
#include "front/scale.h"
#include "rules/random_source.h"

#include <cstring>

namespace {

// True unless SDL fell back, on its own, to a driver that shows nothing: without a display SDL
// quietly picks its offscreen driver, and a game nobody can see must not run and report success.
// A driver asked for by name, as the tests do with the dummy driver, is taken as it is.
bool video_driver_shows_window() {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked != nullptr && asked[0] != '\0') {
        return true;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 &&
           std::strcmp(driver, "dummy") != 0;
}

// Returns the one line that reports a failed step of start-up or of a frame, with the library's
// reason.
std::string failure_line(const char* step, const std::string& reason) {
    return std::string("keyfall: ") + step + ": " + reason;
}

// Returns the first texture format of the renderer without alpha, as SDL's own window surface
// picks it where SDL presents that through a texture, so that the frame is copied unconverted.
Uint32 opaque_texture_format(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.num_texture_formats == 0) {
        return SDL_PIXELFORMAT_RGB888;
    }
    for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
        const Uint32 format = info.texture_formats[i];
        if (!SDL_ISPIXELFORMAT_FOURCC(format) && !SDL_ISPIXELFORMAT_ALPHA(format)) {
            return format;
        }
    }
    return info.texture_formats[0];
}

// Releases the session's own screen and texture, kept when SDL's window surface has not the
// window's pixel size.
void free_own_screen(front_session& session) {
    if (session.texture != nullptr) {
        SDL_DestroyTexture(session.texture);
        session.texture = nullptr;
    }
    if (session.screen != nullptr) {
        SDL_FreeSurface(session.screen);
        session.screen = nullptr;
    }
}

// Makes session.screen a surface of the session's own at the given size in device pixels, with
// a streaming texture of the same size and format that session.renderer copies to the window:
// the same calls SDL's own window surface makes on such a driver, at the pixel size instead of
// the window's units. Returns an empty string, or the line naming the failure with the session's
// screen as it was.
std::string make_own_screen(front_session& session, front_size pixels) {
    const Uint32 format = opaque_texture_format(session.renderer);
    SDL_Texture* texture = SDL_CreateTexture(session.renderer, format, SDL_TEXTUREACCESS_STREAMING,
                                             pixels.w, pixels.h);
    if (texture == nullptr) {
        return failure_line("cannot make the window's texture", SDL_GetError());
    }
    SDL_Surface* screen =
        SDL_CreateRGBSurfaceWithFormat(0, pixels.w, pixels.h, SDL_BITSPERPIXEL(format), format);
    if (screen == nullptr) {
        std::string failure = failure_line("cannot make the frame's surface", SDL_GetError());
        SDL_DestroyTexture(texture);
        return failure;
    }
    free_own_screen(session);
    session.texture = texture;
    session.screen = screen;
    return std::string{};
}

// Shows the frame drawn into session.screen.
void present(front_session& session) {
    if (session.renderer == nullptr) {
        SDL_UpdateWindowSurface(session.window);
        return;
    }
    SDL_UpdateTexture(session.texture, nullptr, session.screen->pixels, session.screen->pitch);
    SDL_RenderCopy(session.renderer, session.texture, nullptr, nullptr);
    SDL_RenderPresent(session.renderer);
}

// Returns the window's size in device pixels: the size the frame is drawn at.
front_size window_pixels(SDL_Window* window) {
    front_size pixels{0, 0};
    SDL_GetWindowSizeInPixels(window, &pixels.w, &pixels.h);
    return pixels;
}

// Chooses, once, how frames reach the window: SDL's own window surface where SDL sizes it in the
// window's pixels, as it does wherever the window's units are its pixels (at scale 1 everywhere,
// and on X11 and Windows at any scale); else a surface of the session's own at the pixel size,
// presented through a renderer (Wayland's scaled outputs, where SDL 2.26 sizes its surface in
// the window's units, docs/performance.md). SDL 2.26 cannot let go of a window's surface once
// made, so the window keeps the path it opened with (docs/support.md). Returns an empty string,
// or the line naming the failure.
std::string choose_drawing_path(front_session& session) {
    const front_size pixels = window_pixels(session.window);
    front_size units{0, 0};
    SDL_GetWindowSize(session.window, &units.w, &units.h);
    if (pixels.w == units.w && pixels.h == units.h) {
        return std::string{};
    }
    session.renderer = SDL_CreateRenderer(session.window, -1, 0);
    if (session.renderer == nullptr) {
        return failure_line("cannot make the window's renderer", SDL_GetError());
    }
    return std::string{};
}

} // namespace

void size_window_for_display(SDL_Window* window, int display_index) {
    // The page's place is asked for before every frame, and each resize is work for SDL and the
    // window system: a size the window has already is not given again. An empty size (a place
    // not laid out) leaves the window as it is, as SDL would refuse it.
    const front_size wanted = window_units_on_display(display_index);
    front_size now{0, 0};
    SDL_GetWindowSize(window, &now.w, &now.h);
    if (wanted.w > 0 && wanted.h > 0 && (wanted.w != now.w || wanted.h != now.h)) {
        SDL_SetWindowSize(window, wanted.w, wanted.h);
    }
}

std::string start_up(front_session& session) {
    session = front_session{};
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        return failure_line("cannot start SDL", SDL_GetError());
    }
    if (!video_driver_shows_window()) {
        return failure_line("cannot open the window",
                            std::string("no display found (SDL chose its ") +
                                SDL_GetCurrentVideoDriver() + " driver)");
    }
    choose_present_path();
    if (TTF_Init() != 0) {
        return failure_line("cannot start SDL_ttf", TTF_GetError());
    }
    // A window whose position is left to SDL opens on the first display.
    const front_size units = window_units_on_display(0);
    session.window = SDL_CreateWindow(nullptr, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      units.w, units.h, window_flags());
    if (session.window == nullptr) {
        return failure_line("cannot open the window", SDL_GetError());
    }
    std::string failure = choose_drawing_path(session);
    if (!failure.empty()) {
        return failure;
    }
    session.myfont = load_letter_font();
    if (session.myfont == nullptr) {
        return failure_line("cannot load the letter font", TTF_GetError());
    }
    session.font_screen_width = window_width;
    failure = fit_screen(session);
    if (!failure.empty()) {
        return failure;
    }
    seed_random_from_system();
    session.game = start_game(SDL_GetTicks64());
    return std::string{};
}

std::string fit_screen(front_session& session) {
    resize_window_to_place(session.window);
    int screen_width = 0;
    if (session.renderer == nullptr) {
        // SDL hands out the same surface until the window's size changes, then a new one.
        SDL_Surface* screen = SDL_GetWindowSurface(session.window);
        if (screen == nullptr) {
            return failure_line("cannot get the window's surface", SDL_GetError());
        }
        session.screen = screen;
        screen_width = screen->w;
    } else {
        const front_size pixels = window_pixels(session.window);
        if (session.screen == nullptr || session.screen->w != pixels.w ||
            session.screen->h != pixels.h) {
            std::string failure = make_own_screen(session, pixels);
            if (!failure.empty()) {
                return failure;
            }
        }
        screen_width = pixels.w;
    }
    // Resizing the font empties SDL_ttf's glyph cache, so it is done only when the scale changed.
    if (screen_width != session.font_screen_width) {
        if (fit_letter_font(session.myfont, screen_width) != 0) {
            return failure_line("cannot size the letter font", TTF_GetError());
        }
        session.font_screen_width = screen_width;
    }
    return std::string{};
}

frame_outcome run_frame(front_session& session) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            return frame_outcome::quit;
        }
        // Where the window's units are device pixels and displays differ in scale, the window
        // takes the size the display it moved to asks for; elsewhere that size is the one it has.
        if (event.type == SDL_WINDOWEVENT &&
            event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
            size_window_for_display(session.window, event.window.data1);
        }
        // A key held down counts once: SDL's auto-repeat events carry a non-zero repeat.
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
            press_key(session.game, event.key.keysym.sym);
        }
    }
    // A resize or a move to a display of another scale shows in the window's pixel size; the
    // frame is drawn at the new size from this one on. A frame that cannot be drawn ends the
    // program with its failure: a game nobody can see cannot be played.
    session.failure = fit_screen(session);
    if (!session.failure.empty()) {
        return frame_outcome::failed;
    }
    draw_frame(session.screen, session.myfont, session.game);
    // The frame drawn after the game ended is never shown.
    if (session.game.state == state_over) {
        return frame_outcome::game_over;
    }
    advance_clock(session.game, SDL_GetTicks64());
    present(session);
    ++session.frames_presented;
    return frame_outcome::presented;
}

void shut_down(front_session& session) {
    if (session.myfont != nullptr) {
        TTF_CloseFont(session.myfont);
    }
    // The window's own surface belongs to the window; a surface of the session's own does not.
    if (session.renderer != nullptr) {
        free_own_screen(session);
        SDL_DestroyRenderer(session.renderer);
    }
    if (session.window != nullptr) {
        SDL_DestroyWindow(session.window);
    }
    session = front_session{};
    TTF_Quit();
    SDL_Quit();
}

int end_program(front_session& session) {
    // Start-up sets session.failure and so does each frame that gets as far as drawing, empty
    // when it succeeds; a frame that ends on a quit leaves it as the frame before left it. So it
    // names a failure exactly when start-up or the last frame failed.
    const std::string failure = session.failure;
    // The window goes before a failure is shown, so that no dead window sits behind it.
    shut_down(session);
    if (failure.empty()) {
        return 0;
    }
    show_failure(failure);
    return 1;
}

int run_program() {
    front_session session{};
    session.failure = start_up(session);
    if (!session.failure.empty()) {
        return end_program(session);
    }
    return run_frames(session);
}
