# Run first by every install: the folders that it is about to fill and that are not there
# yet (nor their parents) are added to a record, so that make uninstall takes back the
# folders the install made and no others. Set by the install rules before this runs:
# PXG_INSTALL_FOLDERS (relative to the prefix, or absolute) and PXG_FOLDER_RECORD.
set(recorded)
if(EXISTS "${PXG_FOLDER_RECORD}")
  file(STRINGS "${PXG_FOLDER_RECORD}" recorded)
endif()
foreach(folder IN LISTS PXG_INSTALL_FOLDERS)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  # The folder where it is made, DESTDIR and all: what is taken back is what was made.
  set(folder "$ENV{DESTDIR}${folder}")
  while(NOT EXISTS "${folder}")
    list(APPEND recorded "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES recorded)
list(JOIN recorded "\n" text)
file(WRITE "${PXG_FOLDER_RECORD}" "${text}\n")
