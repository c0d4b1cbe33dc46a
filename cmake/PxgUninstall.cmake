# make uninstall: removes every file that the last install listed in its manifest (under
# the DESTDIR given now), then
# the folders of the project's own name that are left empty (include/pxgconv and its
# folders, lib/cmake/pxgconv, share/doc/pxgconv). Folders that others share (bin,
# share/man/man1) stay, as they were there before or are the system's.
#
#   cmake -DMANIFEST=build/install_manifest.txt -DPREFIX=/usr/local -P PxgUninstall.cmake
# with the DESTDIR of the install in the environment.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} is missing: nothing was installed from this build")
endif()
file(STRINGS "${MANIFEST}" files)
set(root "$ENV{DESTDIR}${PREFIX}")
set(folders)
foreach(installed IN LISTS files)
  # The manifest names the files as installed, without the DESTDIR they were staged under.
  set(path "$ENV{DESTDIR}${installed}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  endif()
  # The folders between the file and the prefix, if one of them bears the project's name.
  string(FIND "${path}" "${root}/" at)
  if(NOT at EQUAL 0)
    continue()
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  set(chain)
  set(ours FALSE)
  while(NOT folder STREQUAL root AND NOT folder STREQUAL "/" AND NOT folder STREQUAL "")
    list(APPEND chain "${folder}")
    get_filename_component(name "${folder}" NAME)
    if(name STREQUAL "pxgconv")
      set(ours TRUE)
      break()
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  if(ours)
    list(APPEND folders ${chain})
  endif()
endforeach()
# Deepest first, so that a folder is empty once its own folders are gone.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    message(STATUS "Removing: ${folder}/")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
