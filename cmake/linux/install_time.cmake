# install_time.cmake: run by `cmake --install` (and CPack) once the prefix is known; writes the
# menu entry with the program's installed path and, for a package, the link to the system font.
# Takes keyfall_staging, keyfall_desktop_template, keyfall_program_dir, keyfall_data_dir,
# keyfall_link_font and keyfall_font_file from the install code before it.

file(REMOVE_RECURSE "${keyfall_staging}")
file(MAKE_DIRECTORY "${keyfall_staging}")

set(KEYFALL_DESKTOP_EXEC "${CMAKE_INSTALL_PREFIX}/${keyfall_program_dir}/keyfall")
configure_file("${keyfall_desktop_template}" "${keyfall_staging}/keyfall.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${keyfall_staging}/keyfall.desktop")

if(keyfall_link_font)
  # Debian policy: a link within one top-level folder is relative, across top-level folders it is
  # absolute.
  set(keyfall_font_folder "${CMAKE_INSTALL_PREFIX}/${keyfall_data_dir}/fonts")
  string(REGEX MATCH "^/[^/]*" keyfall_link_top "${keyfall_font_folder}")
  string(REGEX MATCH "^/[^/]*" keyfall_font_top "${keyfall_font_file}")
  if(keyfall_link_top STREQUAL keyfall_font_top)
    file(RELATIVE_PATH keyfall_link_text "${keyfall_font_folder}" "${keyfall_font_file}")
  else()
    set(keyfall_link_text "${keyfall_font_file}")
  endif()
  file(CREATE_LINK "${keyfall_link_text}" "${keyfall_staging}/freesansbold.ttf" SYMBOLIC)
  file(INSTALL DESTINATION "${keyfall_font_folder}" TYPE FILE
       FILES "${keyfall_staging}/freesansbold.ttf")
endif()
