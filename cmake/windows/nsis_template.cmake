# nsis_template.cmake: makes the installer's NSIS template at configure time from CPack's own, the
# one of the CMake that runs, with the game's two lines put in at its top. cmake/windows.cmake puts
# the folder it writes (keyfall_nsis_template_dir) on CMAKE_MODULE_PATH, where CPack looks first.
# Each place this relies on is checked, and configuring stops if CMake's template has changed.

set(keyfall_nsis_source "${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in")
set(keyfall_nsis_template_dir "${CMAKE_BINARY_DIR}/nsis-template")
if(NOT EXISTS "${keyfall_nsis_source}")
  message(FATAL_ERROR "CPack's NSIS template is not where CMake ${CMAKE_VERSION} keeps it: "
                      "${keyfall_nsis_source}")
endif()

# The template is UTF-8 and starts with a byte-order mark, which tells makensis so: the game's
# lines go right after the mark.
file(READ "${keyfall_nsis_source}" keyfall_nsis_head LIMIT 3 HEX)
if(NOT keyfall_nsis_head STREQUAL "efbbbf")
  message(FATAL_ERROR "CPack's NSIS template ${keyfall_nsis_source} does not start with the "
                      "UTF-8 byte-order mark that cmake/windows/nsis_template.cmake puts the "
                      "installer's first lines after")
endif()
file(READ "${keyfall_nsis_source}" keyfall_nsis_text)
# The installed size goes in through CPACK_NSIS_EXTRA_INSTALL_COMMANDS (cmake/windows.cmake).
string(FIND "${keyfall_nsis_text}" "@CPACK_NSIS_EXTRA_INSTALL_COMMANDS@" keyfall_nsis_extra_at)
if(keyfall_nsis_extra_at EQUAL -1)
  message(FATAL_ERROR "CPack's NSIS template ${keyfall_nsis_source} has no "
                      "@CPACK_NSIS_EXTRA_INSTALL_COMMANDS@, through which cmake/windows.cmake "
                      "writes the installed size")
endif()
string(SUBSTRING "${keyfall_nsis_text}" 0 3 keyfall_nsis_bom)
string(SUBSTRING "${keyfall_nsis_text}" 3 -1 keyfall_nsis_text)

# Before anything else of the script: `Target amd64-unicode`, so that makensis builds a 64-bit
# installer (Debian's nsis ships the amd64-unicode stubs) that sees 64-bit Program Files and the
# 64-bit registry, which CPack 3.25 has no setting for; and `SetDateSave off` before any file goes
# in (plugins and reserved files too), so that the installer stores no file time of the build and
# every build of one commit gives the same bytes. Installed files take the time of installing.
set(keyfall_nsis_top [=[
; NSIS.template.in: CPack's own NSIS template with the game's lines at the top, made at configure
; time by cmake/windows/nsis_template.cmake.
  Target amd64-unicode
  SetDateSave off

]=])

file(WRITE "${keyfall_nsis_template_dir}/NSIS.template.in"
     "${keyfall_nsis_bom}${keyfall_nsis_top}${keyfall_nsis_text}")
