# web.cmake: the game as a web page (Emscripten): static SDL2 and SDL2_ttf built for it by
# scripts/build-web, the web platform source, where the browser runs the loop, and the page.

find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
target_sources(keyfall_front PRIVATE "${PROJECT_SOURCE_DIR}/front/platform_web.cpp")
target_link_libraries(keyfall_front PUBLIC SDL2_ttf::SDL2_ttf-static SDL2::SDL2-static)

# The program is keyfall.js and keyfall.wasm, and its font is preloaded from keyfall.data into the
# virtual file system at /fonts/, beside the program (SDL's base path is "/").
set(keyfall_page_library "${PROJECT_SOURCE_DIR}/web/page_library.js")
target_link_options(keyfall PRIVATE
  "SHELL:--js-library ${keyfall_page_library}"
  "SHELL:--preload-file ${KEYFALL_BUILT_FONT}@/fonts/freesansbold.ttf"
  # The last frame and a failed start-up end the runtime, which is how the page learns that
  # the program is over (Module.onExit).
  -sEXIT_RUNTIME=1
  -sENVIRONMENT=web
  # The heap grows should the font's caches ever need more than its first 16 MB.
  -sALLOW_MEMORY_GROWTH=1)
set_property(TARGET keyfall APPEND PROPERTY LINK_DEPENDS "${keyfall_page_library}"
                                                         "${KEYFALL_BUILT_FONT}")

add_subdirectory(web)
