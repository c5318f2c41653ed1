# aarch64-linux-gnu.cmake: cross-compiles for 64-bit ARM Linux (arm64: Raspberry Pi OS 64-bit,
# Debian arm64) with Debian's aarch64 compilers, against Debian's arm64 SDL2 and SDL2_ttf that
# multiarch installs beside the build machine's own libraries (scripts/build-arm64's root).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(keyfall_arm64_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${keyfall_arm64_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${keyfall_arm64_triplet}-g++)
set(PKG_CONFIG_EXECUTABLE ${keyfall_arm64_triplet}-pkg-config)

# cpack would name the build machine's architecture (dpkg --print-architecture) in the package.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
