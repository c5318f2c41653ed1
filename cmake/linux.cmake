# linux.cmake: the game on Linux (X11 and Wayland): Debian's shared SDL2 and SDL2_ttf, the
# desktop platform source, the install layout of a Debian games package, the .deb and the benchmarks.

find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
target_sources(keyfall_front PRIVATE "${PROJECT_SOURCE_DIR}/front/platform_desktop.cpp")
target_link_libraries(keyfall_front PUBLIC SDL2::SDL2 SDL2_ttf::SDL2_ttf)

include("${CMAKE_CURRENT_LIST_DIR}/linux/install.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/linux/package.cmake")

if(KEYFALL_BUILD_BENCH)
  add_subdirectory(bench)
endif()
