# web.cmake: the game as a web page (Emscripten): static SDL2 and SDL2_ttf built for it by
# scripts/build-web, the web platform source, where the browser runs the loop, and the page.

find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
target_sources(keyfall_front PRIVATE "${PROJECT_SOURCE_DIR}/front/platform_web.cpp")
target_link_libraries(keyfall_front PUBLIC SDL2_ttf::SDL2_ttf-static SDL2::SDL2-static)
# The program finds its font beside itself only, in the file system keyfall.data fills.
target_compile_definitions(keyfall_front PRIVATE KEYFALL_DATA_DIR="" KEYFALL_DATA_FROM_PROGRAM="")

# Every byte of the page is fetched on a first visit, so the program is compiled and linked for
# size; its frame costs little either way (docs/web.md). Paths of the clone are written relative
# to it, so that two clones build the same site.
foreach(target keyfall_rules keyfall_front keyfall)
  target_compile_options(${target} PRIVATE -Oz "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                                           "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
endforeach()

# The page carries the letters A to Z of the font only; the desktop builds keep the whole font.
set(keyfall_letter_font "${CMAKE_BINARY_DIR}/fonts/letters/freesansbold.ttf")
keyfall_add_letter_font(keyfall_letter_font "${keyfall_letter_font}")
add_dependencies(keyfall keyfall_letter_font)

# The program is keyfall.js and keyfall.wasm, and its font is preloaded from keyfall.data into the
# virtual file system at /fonts/, beside the program (SDL's base path is "/"). keyfall.js defines
# the program's module factory, createKeyfall (MODULARIZE), which the page calls for each game, a
# new run of the program in the same page (docs/web.md). The page's own scripts are in keyfall.js
# too, run once for the page, so that the page has no inline script: before the factory, the rule
# of what counts as a key press, which Node's test runner also loads (--extern-pre-js); after it,
# the page's script that uses both (--extern-post-js).
set(keyfall_page_library "${PROJECT_SOURCE_DIR}/web/page_library.js")
set(keyfall_key_presses "${PROJECT_SOURCE_DIR}/web/key_presses.js")
set(keyfall_page_script "${PROJECT_SOURCE_DIR}/web/page.js")
target_link_options(keyfall PRIVATE
  -Oz
  # Quoted inside SHELL: so that a clone's folder with spaces stays one argument.
  "SHELL:--js-library \"${keyfall_page_library}\""
  "SHELL:--extern-pre-js \"${keyfall_key_presses}\""
  "SHELL:--extern-post-js \"${keyfall_page_script}\""
  -sMODULARIZE=1
  -sEXPORT_NAME=createKeyfall
  "SHELL:--preload-file \"${keyfall_letter_font}@/fonts/freesansbold.ttf\""
  # The last frame and a failed start-up end the runtime, which is how the page learns that
  # the program is over (Module.onExit), and which takes the run's listeners off the page.
  -sEXIT_RUNTIME=1
  -sENVIRONMENT=web
  # The page's Content-Security-Policy allows no eval: the runtime must not build code from text.
  -sDYNAMIC_EXECUTION=0
  # The smaller allocator: the game allocates little, once, at start-up.
  -sMALLOC=emmalloc
  # The heap grows should the font's caches ever need more than its first 16 MB.
  -sALLOW_MEMORY_GROWTH=1)
set_property(TARGET keyfall APPEND PROPERTY LINK_DEPENDS "${keyfall_page_library}"
                                                         "${keyfall_key_presses}"
                                                         "${keyfall_page_script}"
                                                         "${keyfall_letter_font}")

add_subdirectory(web)
