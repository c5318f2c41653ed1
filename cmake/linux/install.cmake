# install.cmake: `cmake --install` lays the game out as a Debian games package does: the program
# in games/ (or bin/), its data in share/games/keyfall/, a menu entry, an icon and a manual page.

option(KEYFALL_INSTALL_TO_GAMES "Install the program to games/, as Debian's games do, not bin/" ON)
option(KEYFALL_LINK_SYSTEM_FONT
       "Install the font as a symbolic link to KEYFALL_FONT_FILE, not a copy (for a package that depends on the font's package)"
       OFF)

if(KEYFALL_INSTALL_TO_GAMES)
  set(KEYFALL_INSTALL_PROGRAM_DIR games)
else()
  set(KEYFALL_INSTALL_PROGRAM_DIR bin)
endif()
set(KEYFALL_INSTALL_DATA_DIR share/games/keyfall)
set(KEYFALL_INSTALLED_DATA_DIR "${CMAKE_INSTALL_PREFIX}/${KEYFALL_INSTALL_DATA_DIR}")

# The program reaches its data through its own folder first, so that a moved install keeps its
# font; the absolute folder fixed here is the last place it looks.
file(RELATIVE_PATH KEYFALL_DATA_FROM_PROGRAM "/${KEYFALL_INSTALL_PROGRAM_DIR}" "/${KEYFALL_INSTALL_DATA_DIR}")
target_compile_definitions(keyfall_front PRIVATE
  KEYFALL_DATA_DIR="${KEYFALL_INSTALLED_DATA_DIR}"
  KEYFALL_DATA_FROM_PROGRAM="${KEYFALL_DATA_FROM_PROGRAM}")

# Debian wants 755 folders whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A changelog whose newest entry is another version would ship a package that lies about itself.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" keyfall_changelog_top LIMIT_COUNT 1)
if(NOT keyfall_changelog_top MATCHES "^keyfall \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog must start with an entry for keyfall ${PROJECT_VERSION}")
endif()

# The manual page and the changelog go in compressed without a time stamp, as Debian wants them.
set(keyfall_packaging_out "${CMAKE_BINARY_DIR}/packaging")
set(KEYFALL_VERSION "${PROJECT_VERSION}")
set(KEYFALL_MAN_FONT "${KEYFALL_INSTALLED_DATA_DIR}/fonts/freesansbold.ttf")
configure_file(packaging/keyfall.6 "${keyfall_packaging_out}/keyfall.6" @ONLY)
configure_file(packaging/changelog "${keyfall_packaging_out}/changelog" COPYONLY)
add_custom_command(
  OUTPUT "${keyfall_packaging_out}/keyfall.6.gz" "${keyfall_packaging_out}/changelog.gz"
  COMMAND gzip -9 -n -k -f keyfall.6 changelog
  DEPENDS "${keyfall_packaging_out}/keyfall.6" "${keyfall_packaging_out}/changelog"
  WORKING_DIRECTORY "${keyfall_packaging_out}"
  COMMENT "Compressing the manual page and the changelog"
  VERBATIM)
add_custom_target(keyfall_packaging_docs ALL
  DEPENDS "${keyfall_packaging_out}/keyfall.6.gz" "${keyfall_packaging_out}/changelog.gz")

install(TARGETS keyfall RUNTIME DESTINATION ${KEYFALL_INSTALL_PROGRAM_DIR})
if(NOT KEYFALL_LINK_SYSTEM_FONT)
  install(FILES "${KEYFALL_FONT_FILE}" DESTINATION ${KEYFALL_INSTALL_DATA_DIR}/fonts
          RENAME freesansbold.ttf)
endif()
install(FILES packaging/keyfall.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES "${keyfall_packaging_out}/keyfall.6.gz" DESTINATION share/man/man6)
install(FILES packaging/copyright "${keyfall_packaging_out}/changelog.gz"
        DESTINATION share/doc/keyfall)

# The menu entry names the program by its installed path and the font link is relative where
# Debian wants it, and both depend on the prefix given at install time, so they are made then.
install(CODE "
set(keyfall_staging \"${keyfall_packaging_out}/install-time\")
set(keyfall_desktop_template \"${PROJECT_SOURCE_DIR}/packaging/keyfall.desktop.in\")
set(keyfall_program_dir \"${KEYFALL_INSTALL_PROGRAM_DIR}\")
set(keyfall_data_dir \"${KEYFALL_INSTALL_DATA_DIR}\")
set(keyfall_link_font \"${KEYFALL_LINK_SYSTEM_FONT}\")
set(keyfall_font_file \"${KEYFALL_FONT_FILE}\")")
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/install_time.cmake")
