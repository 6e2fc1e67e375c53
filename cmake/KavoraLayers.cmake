# The layers of the tree, kept by the configuring: Platform at the bottom,
# CommonSources above it, and beside each other the programs' folders
# (KavoraDaemon, Kavora, KavoraSync, KavoraMonitor). A program's library
# links Platform, CommonSources and its own folder only; CommonSources links
# Platform and CommonSources; Platform links Platform. What two programs
# share moves into CommonSources instead of being linked out of the folder
# of one of them.
#
# Tests, benchmarks, fuzz targets and the stand-ins are not programs of the
# system: they link whatever they exercise or stand in for, across the
# programs, and are not checked.

set(KAVORA_PROGRAM_FOLDERS KavoraDaemon Kavora KavoraSync KavoraMonitor)
set(KAVORA_SHARED_FOLDERS Platform CommonSources)

# kavora_add_folders(<folder>...): adds each folder, lowest layer first. A
# folder without a CMakeLists.txt is an error, so that a misspelt or moved
# folder in the list does not pass unnoticed.
function(kavora_add_folders)
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      message(FATAL_ERROR "The folder list names ${folder}, which has no CMakeLists.txt")
    endif()
    add_subdirectory(${folder})
  endforeach()
endfunction()

# The top folder of the calling CMakeLists, below the top of the tree
# ("KavoraSync" for KavoraSync/Engine).
function(kavora_top_folder out)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top "${relative}")
  set(${out} "${top}" PARENT_SCOPE)
endfunction()

# Records which folder a library or program of the helpers belongs to.
function(kavora_record_layer name)
  kavora_top_folder(top)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES KAVORA_LAYER "${top}" KAVORA_FOLDER "${folder}")
  set_property(GLOBAL APPEND PROPERTY KAVORA_LAYERED_TARGETS ${name})
endfunction()

# kavora_allow_cross_link(<library> <linked library> REASON <why>): a link
# across the layers that stands for now, with the reason it does. The list
# is empty; an entry without a reason is an error.
function(kavora_allow_cross_link from to)
  cmake_parse_arguments(ARG "" "REASON" "" ${ARGN})
  string(STRIP "${ARG_REASON}" reason)
  if(reason STREQUAL "")
    message(FATAL_ERROR "kavora_allow_cross_link(${from} ${to}) gives no REASON")
  endif()
  set_property(GLOBAL APPEND PROPERTY KAVORA_ALLOWED_CROSS_LINKS "${from}>${to}")
endfunction()

# Whether a library of folder `from` may link one of folder `to`.
function(kavora_layer_allows from to out)
  set(allowed TRUE)
  if(from IN_LIST KAVORA_PROGRAM_FOLDERS)
    if(NOT to IN_LIST KAVORA_SHARED_FOLDERS AND NOT to STREQUAL from)
      set(allowed FALSE)
    endif()
  elseif(from STREQUAL "CommonSources")
    if(NOT to IN_LIST KAVORA_SHARED_FOLDERS)
      set(allowed FALSE)
    endif()
  elseif(from STREQUAL "Platform")
    if(NOT to STREQUAL "Platform")
      set(allowed FALSE)
    endif()
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# Run once every folder is added: each link of a recorded target to another
# recorded target, PRIVATE or PUBLIC, stays within the layers.
function(kavora_check_layers)
  get_property(targets GLOBAL PROPERTY KAVORA_LAYERED_TARGETS)
  get_property(allowed_pairs GLOBAL PROPERTY KAVORA_ALLOWED_CROSS_LINKS)
  set(faults "")
  foreach(target IN LISTS targets)
    get_target_property(from ${target} KAVORA_LAYER)
    get_target_property(from_folder ${target} KAVORA_FOLDER)
    get_target_property(direct ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    set(links "")
    foreach(entry IN LISTS direct interface)
      # PRIVATE links of a static library reach its interface as $<LINK_ONLY:x>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" entry "${entry}")
      if(entry AND TARGET ${entry})
        get_target_property(aliased ${entry} ALIASED_TARGET)
        if(aliased)
          set(entry ${aliased})
        endif()
        list(APPEND links ${entry})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES links)
    foreach(dep IN LISTS links)
      get_target_property(to ${dep} KAVORA_LAYER)
      if(NOT to)
        continue()
      endif()
      kavora_layer_allows("${from}" "${to}" ok)
      if(NOT ok AND NOT "${target}>${dep}" IN_LIST allowed_pairs)
        get_target_property(to_folder ${dep} KAVORA_FOLDER)
        string(APPEND faults "\n  ${target} (${from_folder}) links ${dep} (${to_folder})")
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "Links across the layers:${faults}\n"
      "A program links Platform, CommonSources and its own folder only, and "
      "CommonSources links Platform and CommonSources: move what both use into "
      "CommonSources, or allow the pair with its reason (kavora_allow_cross_link).")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kavora_check_layers)
