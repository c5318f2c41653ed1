# keyfall_warnings(target): the project's warning set, on that target only.
function(keyfall_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(KEYFALL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
