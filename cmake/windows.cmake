# windows.cmake: keyfall.exe for 64-bit Windows and its two packages. `cpack -G "ZIP;NSIS"` makes
# keyfall-<version>-win64.zip and the installer keyfall-<version>-win64.exe; both hold the program,
# its font in fonts/ beside it, the game's licence and the third-party notices, in one folder.

# SDL2 and SDL2_ttf are static libraries cross-built for the program (scripts/build-windows);
# SDL2main supplies the WinMain entry point that a GUI program starts at. Windows runs the
# desktop platform source, which tells it from Linux at run time through SDL.
find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
target_sources(keyfall_front PRIVATE "${PROJECT_SOURCE_DIR}/front/platform_desktop.cpp")
target_link_libraries(keyfall_front PUBLIC SDL2::SDL2main SDL2_ttf::SDL2_ttf-static SDL2::SDL2-static)

# A GUI program: no console window opens with it. Everything links statically, the C and C++
# runtimes and winpthreads included, so that the program needs no DLL beyond Windows' own.
set_target_properties(keyfall PROPERTIES WIN32_EXECUTABLE ON)
target_link_options(keyfall PRIVATE -static)

# The build's folders stay out of the program, so that every clone builds the same bytes: source
# paths (in SDL's and the game's assertions) are written relative to the source and build roots.
foreach(target IN ITEMS keyfall_rules keyfall_front keyfall)
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=;-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
endforeach()

# The program finds its font beside itself only: the zip and the installer keep the two together.
target_compile_definitions(keyfall_front PRIVATE KEYFALL_DATA_DIR="" KEYFALL_DATA_FROM_PROGRAM="")

# The game's icon, made from the same SVG as the Linux menu's, in the sizes Windows shows (title
# bar, taskbar, Explorer's views, the installer), embedded as the program's first icon: Explorer
# shows that one, and SDL gives it to the window.
find_program(KEYFALL_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(KEYFALL_ICOTOOL icotool REQUIRED)
set(keyfall_icon_sizes 16 24 32 48 64 256)
set(keyfall_icon_dir "${CMAKE_BINARY_DIR}/icon")
set(KEYFALL_ICON "${keyfall_icon_dir}/keyfall.ico")
set(keyfall_icon_pngs "")
set(keyfall_icon_commands "")
foreach(size IN LISTS keyfall_icon_sizes)
  list(APPEND keyfall_icon_pngs "${keyfall_icon_dir}/keyfall-${size}.png")
  list(APPEND keyfall_icon_commands
       COMMAND "${KEYFALL_RSVG_CONVERT}" -w ${size} -h ${size} -o "${keyfall_icon_dir}/keyfall-${size}.png"
               "${PROJECT_SOURCE_DIR}/packaging/keyfall.svg")
endforeach()
add_custom_command(
  OUTPUT "${KEYFALL_ICON}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${keyfall_icon_dir}"
  ${keyfall_icon_commands}
  # The largest size stays PNG-compressed inside the .ico, as Windows expects of 256 x 256.
  COMMAND "${KEYFALL_ICOTOOL}" -c -o "${KEYFALL_ICON}" --raw=${keyfall_icon_dir}/keyfall-256.png
          ${keyfall_icon_dir}/keyfall-16.png ${keyfall_icon_dir}/keyfall-24.png
          ${keyfall_icon_dir}/keyfall-32.png ${keyfall_icon_dir}/keyfall-48.png
          ${keyfall_icon_dir}/keyfall-64.png
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/keyfall.svg"
  COMMENT "Making the program's icon from packaging/keyfall.svg"
  VERBATIM)
add_custom_target(keyfall_icon DEPENDS "${KEYFALL_ICON}")
# The manifest: run as the invoker, the Windows versions it supports, and DPI-aware per monitor,
# as the game draws its frame at the monitor's scale itself (front/platform_desktop.cpp).
set(KEYFALL_MANIFEST "${keyfall_icon_dir}/keyfall.manifest")
configure_file(packaging/windows/keyfall.manifest.in "${KEYFALL_MANIFEST}" @ONLY)
configure_file(packaging/windows/keyfall.rc.in "${keyfall_icon_dir}/keyfall.rc" @ONLY)
# The program is defined in front/, where the resource compiles: its properties are set there.
set_source_files_properties("${keyfall_icon_dir}/keyfall.rc" TARGET_DIRECTORY keyfall
                            PROPERTIES OBJECT_DEPENDS "${KEYFALL_ICON};${KEYFALL_MANIFEST}")
target_sources(keyfall PRIVATE "${keyfall_icon_dir}/keyfall.rc")
add_dependencies(keyfall keyfall_icon)

# One folder, as a Windows program is laid out: the program, fonts\, the licence and the notices.
install(TARGETS keyfall RUNTIME DESTINATION .)
install(FILES "${KEYFALL_FONT_FILE}" DESTINATION fonts RENAME freesansbold.ttf)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES packaging/windows/THIRD-PARTY-NOTICES.txt DESTINATION .)
# The font's licence, which the notices point to; every Debian system has its text.
install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licenses RENAME GPL-3.txt)

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_NAME keyfall)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Keyfall developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keyfall, a typing practice game with falling letters")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)

# The installer: Program Files\Keyfall, a Start-menu shortcut named Keyfall, an entry in the list
# of installed programs with the game's icon and size, and an uninstaller that removes what it
# installed. Its template is CPack's own with a 64-bit target and no file times of the build.
include(cmake/windows/nsis_template.cmake)
list(PREPEND CMAKE_MODULE_PATH "${keyfall_nsis_template_dir}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Keyfall)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Keyfall)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME Keyfall)
set(CPACK_NSIS_DISPLAY_NAME Keyfall)
set(CPACK_PACKAGE_EXECUTABLES keyfall Keyfall)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_MUI_ICON "${KEYFALL_ICON}")
set(CPACK_NSIS_MUI_UNIICON "${KEYFALL_ICON}")
set(CPACK_NSIS_INSTALLED_ICON_NAME keyfall.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The size the list of installed programs shows, in KiB, measured from what was installed: CPack
# writes none. CPACK_VERBATIM_VARIABLES passes the commands on as written, where CPack's config
# file would otherwise read ${GetSize} as a CMake variable.
string(CONFIGURE [=[
  !include FileFunc.nsh
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@" \
    "EstimatedSize" "$0"]=] CPACK_NSIS_EXTRA_INSTALL_COMMANDS @ONLY)
set(CPACK_VERBATIM_VARIABLES ON)
# The files to install and remove, listed in sorted order, so that every build is the same.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/windows/nsis_sorted_files.cmake")

include(CPack)

# The program's loop measured from inside (bench/windows_frame_rate runs it under Wine): a console
# program, so that its one line of figures reaches the terminal.
if(KEYFALL_BUILD_BENCH)
  add_executable(keyfall_windows_bench bench/windows_loop_bench.cpp)
  target_link_libraries(keyfall_windows_bench PRIVATE keyfall_front)
  target_link_options(keyfall_windows_bench PRIVATE -static)
  add_dependencies(keyfall_windows_bench keyfall_font keyfall_icon)
  # The program's resources, its manifest among them: the loop runs DPI-aware, as in the game.
  target_sources(keyfall_windows_bench PRIVATE "${keyfall_icon_dir}/keyfall.rc")
  set_source_files_properties("${keyfall_icon_dir}/keyfall.rc"
                              PROPERTIES OBJECT_DEPENDS "${KEYFALL_ICON};${KEYFALL_MANIFEST}")
  keyfall_warnings(keyfall_windows_bench)
endif()
