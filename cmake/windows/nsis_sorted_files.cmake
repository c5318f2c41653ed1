# nsis_sorted_files.cmake: run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the files are staged. Gives
# the installer its lists of files to install and to remove in sorted order: CPack's own follow
# the order the file system lists a folder in, which differs between machines, and with it the
# installer's bytes.

file(GLOB_RECURSE keyfall_files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(SORT keyfall_files)

set(keyfall_install "")
set(keyfall_delete "")
set(keyfall_folders "")
set(keyfall_out_path "none")
foreach(file IN LISTS keyfall_files)
  get_filename_component(folder "${file}" DIRECTORY)
  string(REPLACE "/" "\\" windows_file "${file}")
  if(NOT folder STREQUAL keyfall_out_path)
    set(keyfall_out_path "${folder}")
    if(folder STREQUAL "")
      string(APPEND keyfall_install "  SetOutPath \"$INSTDIR\"\n")
    else()
      string(REPLACE "/" "\\" windows_folder "${folder}")
      string(APPEND keyfall_install "  SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
      list(APPEND keyfall_folders "${folder}")
    endif()
  endif()
  string(APPEND keyfall_install "  File \"${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${file}\"\n")
  string(APPEND keyfall_delete "  Delete \"$INSTDIR\\${windows_file}\"\n")
endforeach()
string(APPEND keyfall_install "  SetOutPath \"$INSTDIR\"\n")

# Folders go deepest first, so that each is empty when it is removed.
list(REMOVE_DUPLICATES keyfall_folders)
list(SORT keyfall_folders ORDER DESCENDING)
set(keyfall_rmdir "")
foreach(folder IN LISTS keyfall_folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(APPEND keyfall_rmdir "  RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()

set(CPACK_NSIS_FULL_INSTALL "${keyfall_install}")
set(CPACK_NSIS_DELETE_FILES "${keyfall_delete}")
set(CPACK_NSIS_DELETE_DIRECTORIES "${keyfall_rmdir}")
