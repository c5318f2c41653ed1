# package.cmake: `cpack -G DEB` in a build folder makes keyfall_<version>_<arch>.deb, a Debian
# games package that takes its font from fonts-freefont-ttf instead of carrying a copy.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keyfall)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Keyfall developers")
set(KEYFALL_PACKAGE_MAINTAINER "Keyfall maintainers <maintainers@keyfall.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${KEYFALL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KEYFALL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "typing practice game with falling letters")
set(CPACK_PACKAGE_DESCRIPTION
    "Capital letters in random colours fall from the top of a window, a new one
every second. The oldest letter in play is always the lowest one and it
flashes: press its key to clear it before it sinks past the bottom edge.
There is no score, no menu and no settings, only the keyboard and the letters.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-freefont-ttf)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# Read by cpack itself, which sees only CPACK_ variables: a package must link the system font and
# look for its data where it installs it.
set(CPACK_KEYFALL_LINK_SYSTEM_FONT "${KEYFALL_LINK_SYSTEM_FONT}")
set(CPACK_KEYFALL_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/package_checks.cmake")

include(CPack)
