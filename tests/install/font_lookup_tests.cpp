// font_lookup_tests.cpp: the places the letter font is looked for, and their order.
#include "front/font.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Checks the list of places for the letter font, first as a pure function of three folders and
// then as this build really assembles it. Each lookup_case feeds letter_font_candidates a program
// folder, a data folder relative to it and a fixed data folder, and compares the whole list, so a
// missing, extra or reordered place fails. An empty folder drops the places that depend on it. The
// second test takes the real search path and works out where its relative place would land after
// an install.
struct lookup_case {
    const char* name;
    std::string program_dir;
    // Joined to program_dir as it stands: a leading "../" remains in the expected path and is not
    // resolved. Without a program folder this place is left out too.
    std::string data_from_program;
    std::string data_dir;
    std::vector<std::string> expected;
};

TEST(font_lookup, places_come_beside_the_program_then_relative_then_fixed) {
    // A slash is added between folder and file only where one is lacking, so "/opt/kf/bin" and
    // "/p/games/" both join with a single slash, and the root folder "/" does not turn into
    // "//fonts".
    const std::vector<lookup_case> cases = {
        {"games layout",
         "/opt/kf/games/",
         "../share/games/keyfall",
         "/usr/share/games/keyfall",
         {"/opt/kf/games/fonts/freesansbold.ttf",
          "/opt/kf/games/../share/games/keyfall/fonts/freesansbold.ttf",
          "/usr/share/games/keyfall/fonts/freesansbold.ttf"}},
        {"folders without trailing slashes",
         "/opt/kf/bin",
         "../share/games/keyfall",
         "/usr/local/share/games/keyfall",
         {"/opt/kf/bin/fonts/freesansbold.ttf",
          "/opt/kf/bin/../share/games/keyfall/fonts/freesansbold.ttf",
          "/usr/local/share/games/keyfall/fonts/freesansbold.ttf"}},
        {"folders with trailing slashes",
         "/p/games/",
         "../share/games/keyfall/",
         "/usr/share/games/keyfall/",
         {"/p/games/fonts/freesansbold.ttf",
          "/p/games/../share/games/keyfall/fonts/freesansbold.ttf",
          "/usr/share/games/keyfall/fonts/freesansbold.ttf"}},
        {"program in the root folder",
         "/",
         "share/games/keyfall",
         "/d",
         {"/fonts/freesansbold.ttf", "/share/games/keyfall/fonts/freesansbold.ttf",
          "/d/fonts/freesansbold.ttf"}},
        {"program folder unknown",
         "",
         "../share/games/keyfall",
         "/usr/share/games/keyfall",
         {"/usr/share/games/keyfall/fonts/freesansbold.ttf"}},
        {"no fixed data folder",
         "/p/games/",
         "../share/games/keyfall",
         "",
         {"/p/games/fonts/freesansbold.ttf",
          "/p/games/../share/games/keyfall/fonts/freesansbold.ttf"}},
        {"nothing known", "", "../share/games/keyfall", "", {}},
        {"data beside the program only, as on Windows",
         "/opt/keyfall/",
         "",
         "",
         {"/opt/keyfall/fonts/freesansbold.ttf"}},
    };
    for (const lookup_case& c : cases) {
        EXPECT_EQ(letter_font_candidates(c.program_dir, c.data_from_program, c.data_dir),
                  c.expected)
            << c.name;
    }
}

// The build's own copy beside the program comes first; the second place, applied to an installed
// program's folder, must land on the installed data folder for the layout this build installs.
TEST(font_lookup, this_build_looks_beside_itself_then_in_its_install_layout) {
    char* base = SDL_GetBasePath();
    ASSERT_NE(base, nullptr) << SDL_GetError();
    // Copied first, because the string from SDL belongs to the caller and is freed on the next
    // line. It ends in a separator, so names can be appended directly.
    const std::string program_dir{base};
    SDL_free(base);

    const std::vector<std::string> places = letter_font_search_path();
    // Fatal on a mismatch, since the lines below index all three places.
    ASSERT_EQ(places.size(), 3U);
    EXPECT_EQ(places[0], program_dir + "fonts/freesansbold.ttf");
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. The substr below relies on it to cut off exactly the program folder.
    ASSERT_EQ(places[1].rfind(program_dir, 0), 0U) << places[1];
    const std::filesystem::path prefix{"/any/prefix"};
    // Swaps the build folder for an installed program folder under a made-up prefix. With a
    // program folder "games" and a remainder "../share/x/fonts/f.ttf", the result normalises to
    // "/any/prefix/share/x/fonts/f.ttf".
    const std::filesystem::path reached =
        prefix / KEYFALL_TEST_PROGRAM_DIR / places[1].substr(program_dir.size());
    // The normalising works on the text alone, so the prefix need not exist on disk.
    EXPECT_EQ(reached.lexically_normal(),
              (prefix / KEYFALL_TEST_DATA_DIR / "fonts/freesansbold.ttf").lexically_normal())
        << places[1];
    EXPECT_EQ(places[2], std::string{KEYFALL_TEST_CONFIGURED_DATA_DIR} + "/fonts/freesansbold.ttf");

    // The build tree has its own copy, which wins over any installed one.
    EXPECT_EQ(letter_font_path(), places[0]);
}

} // namespace
