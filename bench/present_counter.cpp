// present_counter.cpp: a preload library that watches the game's presents from outside it.
//
// Loaded with LD_PRELOAD into the real program, it passes every SDL_UpdateWindowSurface call on
// to SDL and counts it (and every SDL_RenderPresent, the present where the program draws at a
// scale SDL's window surface does not have), notes when the first and last ones returned, and at
// exit writes one line to the file named by KEYFALL_BENCH_REPORT:
//   presents=N first_present_us=T first_cpu_us=F span_us=S cpu_us=C threads=K longest_gap_us=G
//   long_gaps=L
// where T counts from KEYFALL_BENCH_START_US (the wall clock in microseconds, taken by the
// harness just before it started the program), F is the CPU time spent by then, S runs from the
// first present to the last, C is the process's user plus system time in all, K the number
// of threads at the first present, G the longest time between two presents and L the number of
// times two presents were further apart than a fall step (20 ms): then a step was shown late, and
// the rules made it up on the next frames.
#include <SDL.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using update_window_surface_fn = int (*)(SDL_Window*);
using render_present_fn = void (*)(SDL_Renderer*);

struct present_record {
    update_window_surface_fn real_update;
    render_present_fn real_render_present;
    std::int64_t presents;
    std::int64_t first_us;
    std::int64_t last_us;
    std::int64_t first_cpu_us;
    int threads;
    std::int64_t longest_gap_us;
    std::int64_t long_gaps;
};

// The game's fall step: presents further apart show a step late.
constexpr std::int64_t fall_step_us = 20000;

present_record record{};

// Returns the wall clock in microseconds, the same clock the harness reads before the start.
std::int64_t wall_us() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

// Returns the number of threads the process has now.
int count_threads() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(tasks);
    return count;
}

// Returns the process's user plus system time so far, in microseconds, over all its threads.
std::int64_t cpu_us() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (static_cast<std::int64_t>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 +
           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// Writes the report line, if the harness asked for one; runs once, as the process exits.
void write_report() {
    const char* path = std::getenv("KEYFALL_BENCH_REPORT");
    if (path == nullptr) {
        return;
    }
    const char* start = std::getenv("KEYFALL_BENCH_START_US");
    const std::int64_t start_us = start != nullptr ? std::strtoll(start, nullptr, 10) : 0;
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) {
        return;
    }
    std::fprintf(
        out,
        "presents=%lld first_present_us=%lld first_cpu_us=%lld span_us=%lld cpu_us=%lld "
        "threads=%d longest_gap_us=%lld long_gaps=%lld\n",
        static_cast<long long>(record.presents), static_cast<long long>(record.first_us - start_us),
        static_cast<long long>(record.first_cpu_us),
        static_cast<long long>(record.last_us - record.first_us), static_cast<long long>(cpu_us()),
        record.threads, static_cast<long long>(record.longest_gap_us),
        static_cast<long long>(record.long_gaps));
    std::fclose(out);
}

} // namespace

namespace {

// Counts one present that SDL has just done.
void count_present() {
    if (record.presents == 0) {
        std::atexit(write_report);
    }
    const std::int64_t now_us = wall_us();
    if (record.presents > 0) {
        const std::int64_t gap_us = now_us - record.last_us;
        if (gap_us > record.longest_gap_us) {
            record.longest_gap_us = gap_us;
        }
        if (gap_us > fall_step_us) {
            ++record.long_gaps;
        }
    }
    record.last_us = now_us;
    if (record.presents == 0) {
        record.first_us = record.last_us;
        record.first_cpu_us = cpu_us();
        record.threads = count_threads();
    }
    ++record.presents;
}

} // namespace

// Presents through SDL as the program asked, and counts the present once SDL has done it.
extern "C" int SDL_UpdateWindowSurface(SDL_Window* window) {
    if (record.real_update == nullptr) {
        record.real_update =
            reinterpret_cast<update_window_surface_fn>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface"));
    }
    const int result = record.real_update(window);
    count_present();
    return result;
}

// The same for a present through a renderer.
extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
    if (record.real_render_present == nullptr) {
        record.real_render_present =
            reinterpret_cast<render_present_fn>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
    }
    record.real_render_present(renderer);
    count_present();
}
