# make uninstall: removes every file that the last install listed in its manifest (under
# the DESTDIR given now, as the manifest names files without it), then the folders that
# installs made, recorded where they were made by PxgInstallFolders.cmake, where they are
# left empty. A folder that was there before, or that holds anything else by now, stays.
#
#   cmake -DMANIFEST=build/install_manifest.txt -DFOLDERS=build/install_folders.txt -P PxgUninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} is missing: nothing was installed from this build")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(installed IN LISTS files)
  # The manifest names the files as installed, without the DESTDIR they were staged under.
  set(path "$ENV{DESTDIR}${installed}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  endif()
endforeach()

set(folders)
if(EXISTS "${FOLDERS}")
  file(STRINGS "${FOLDERS}" folders)
endif()
# Deepest first, so that a folder is empty once its own folders are gone.
list(SORT folders ORDER DESCENDING)
set(kept)
foreach(folder IN LISTS folders)
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}" AND NOT left)
    message(STATUS "Removing: ${folder}/")
    file(REMOVE_RECURSE "${folder}")  # empty, as just seen
  elseif(EXISTS "${folder}")
    list(APPEND kept "${folder}")
  endif()
endforeach()
# What stays is still the install's, for the next uninstall.
list(JOIN kept "\n" text)
file(WRITE "${FOLDERS}" "${text}\n")
