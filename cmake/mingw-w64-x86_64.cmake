# mingw-w64-x86_64.cmake: cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers.
# The posix-thread compilers, because C++ threads and SDL's own need winpthreads; the program links
# everything statically (cmake/windows.cmake), so keyfall.exe needs no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(keyfall_mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${keyfall_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${keyfall_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${keyfall_mingw_triplet}-windres)

# Libraries and headers come from MinGW's own tree and from the prefixes given on the command line
# (the cross-built SDL2, SDL2_ttf and FreeType), never from the Linux system's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${keyfall_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
