# The layer rule (see tests/check_layers.cmake), checked whenever the project is configured:
# the includes under src/, and the libraries the core targets link.

# The header folders of Qt Gui and Qt Widgets: whatever is found there is a Gui/Widgets header.
set(TOLVANE_QT_GUI_HEADER_DIRS "")
foreach(module Gui Widgets)
  get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS dirs)
    if(dir MATCHES "/Qt${module}$")
      list(APPEND TOLVANE_QT_GUI_HEADER_DIRS "${dir}")
    endif()
  endforeach()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR}/src
          "-DQT_GUI_HEADER_DIRS=${TOLVANE_QT_GUI_HEADER_DIRS}"
          -P ${PROJECT_SOURCE_DIR}/tests/check_layers.cmake
  RESULT_VARIABLE layers_result
  OUTPUT_VARIABLE layers_output
  ERROR_VARIABLE layers_output)
if(NOT layers_result EQUAL 0)
  string(REGEX REPLACE "^CMake Error at [^\n]*\n" "" layers_output "${layers_output}")
  string(STRIP "${layers_output}" layers_output)
  message(FATAL_ERROR "${layers_output}")
endif()

# Every library defined under src/core, with everything it links, directly or not: neither Qt
# Gui, Qt Widgets nor a gui library.
get_property(core_targets DIRECTORY ${PROJECT_SOURCE_DIR}/src/core PROPERTY BUILDSYSTEM_TARGETS)
get_property(gui_targets DIRECTORY ${PROJECT_SOURCE_DIR}/src/gui PROPERTY BUILDSYSTEM_TARGETS)
foreach(core_target IN LISTS core_targets)
  set(pending ${core_target})
  set(visited "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST visited)
      continue()
    endif()
    list(APPEND visited ${current})
    if(current MATCHES "^Qt[0-9]*::(Gui|Widgets)$" OR current IN_LIST gui_targets)
      message(FATAL_ERROR "The layer rule is broken: ${core_target} links ${current}")
    endif()
    if(NOT TARGET ${current})
      continue()
    endif()
    set(links "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${current} ${property})
      if(value)
        list(APPEND links ${value})
      endif()
    endforeach()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET ${link})
        get_target_property(aliased ${link} ALIASED_TARGET)
        if(aliased)
          set(link ${aliased})
        endif()
      endif()
      list(APPEND pending ${link})
    endforeach()
  endwhile()
endforeach()

# One library per folder of src/core: every source of tolvane_<folder> lies in core/<folder>.
foreach(core_target IN LISTS core_targets)
  get_target_property(type ${core_target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY" OR NOT core_target MATCHES "^tolvane_(.+)$")
    continue()
  endif()
  set(folder "${CMAKE_MATCH_1}")
  get_target_property(sources ${core_target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "^(/|\\$<)" AND NOT source MATCHES "^${PROJECT_SOURCE_DIR}/src/core/")
      continue()  # generated or outside the tree
    endif()
    string(REPLACE "${PROJECT_SOURCE_DIR}/src/core/" "" source "${source}")
    if(NOT source MATCHES "^${folder}/")
      message(FATAL_ERROR "The folders and libraries disagree: ${core_target} holds src/core/${source}")
    endif()
  endforeach()
endforeach()
