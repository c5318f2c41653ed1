# Sanitizer and fuzzing instrumentation, added target by target to the project's own code.
option(KEYFALL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KEYFALL_FUZZ "Build the rules' libFuzzer target, with the sanitizers on (needs clang)" OFF)

# Any report stops the program: a sanitizer finding must fail the test that caused it.
set(KEYFALL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer)

if(KEYFALL_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KEYFALL_FUZZ needs clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}")
endif()

# keyfall_instrument_targets(dir): adds the sanitizers to every compiled target defined in dir
# and the folders below it. The fuzzer's coverage hooks are added by tests/fuzz alone.
function(keyfall_instrument_targets dir)
  if(NOT KEYFALL_SANITIZE AND NOT KEYFALL_FUZZ)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${KEYFALL_SANITIZER_FLAGS})
    endif()
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      target_link_options(${target} PRIVATE ${KEYFALL_SANITIZER_FLAGS})
    endif()
    # Programs carry their leak suppressions, since some tests start them with no environment.
    if(KEYFALL_SANITIZE AND type STREQUAL "EXECUTABLE")
      target_sources(${target}
                     PRIVATE ${PROJECT_SOURCE_DIR}/tests/memcheck/sanitizer_suppressions.cpp)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    keyfall_instrument_targets(${subdir})
  endforeach()
endfunction()
