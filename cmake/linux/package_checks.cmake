# package_checks.cmake: read by cpack before it builds a package; refuses a Debian package that
# would carry its own copy of the font or look for its data under another prefix.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT CPACK_KEYFALL_LINK_SYSTEM_FONT)
    message(FATAL_ERROR "keyfall: configure with -DKEYFALL_LINK_SYSTEM_FONT=ON to build the .deb")
  endif()
  if(NOT CPACK_KEYFALL_INSTALL_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
    message(FATAL_ERROR
            "keyfall: configure with -DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} to build the .deb")
  endif()
endif()
