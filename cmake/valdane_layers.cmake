# Each folder under src/ is one layer and one static library, valdane_<folder>. A layer may use
# only the layers it names (and what those use in turn): the build checks every #include of the
# folder's files against that list, and fails with the file and the include that break it.
# Only the layers that may do so include wxWidgets or Python headers.
#
#   valdane_layer(<folder> [USES <folder>...] [PYTHON] [WX] [EXCLUDE <file>...])

set(VALDANE_LAYER_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_layer_includes.cmake)

function(valdane_layer folder)
  cmake_parse_arguments(L "PYTHON;WX" "" "USES;EXCLUDE" ${ARGN})
  set(target valdane_${folder})
  set(dir ${CMAKE_SOURCE_DIR}/src/${folder})

  # The layers this one may include: itself, the ones it names and theirs.
  set(allowed ${folder})
  set(python ${L_PYTHON})
  set(wx ${L_WX})
  foreach(used ${L_USES})
    get_property(used_allowed GLOBAL PROPERTY VALDANE_LAYER_ALLOWED_${used})
    if(NOT DEFINED used_allowed OR used_allowed STREQUAL "")
      message(FATAL_ERROR "layer ${folder} uses ${used}, which is not defined before it")
    endif()
    list(APPEND allowed ${used_allowed})
    get_property(used_python GLOBAL PROPERTY VALDANE_LAYER_PYTHON_${used})
    get_property(used_wx GLOBAL PROPERTY VALDANE_LAYER_WX_${used})
    if(used_python)
      set(python ON)
    endif()
    if(used_wx)
      set(wx ON)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY VALDANE_LAYER_ALLOWED_${folder} ${allowed})
  set_property(GLOBAL PROPERTY VALDANE_LAYER_PYTHON_${folder} ${python})
  set_property(GLOBAL PROPERTY VALDANE_LAYER_WX_${folder} ${wx})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${dir}/*.h)
  foreach(excluded ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(used ${L_USES})
    target_link_libraries(${target} PUBLIC valdane_${used})
  endforeach()

  valdane_check_includes(${target} "${allowed}" "${python}" "${wx}" ${sources} ${headers})
endfunction()

# The include check of one target's files, run whenever one of them changes.
function(valdane_check_includes target allowed python wx)
  set(files ${ARGN})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked)
  string(REPLACE ";" "|" allowed_arg "${allowed}")
  string(REPLACE ";" "|" files_arg "${files}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DTARGET=${target}" "-DALLOWED=${allowed_arg}"
            "-DPYTHON=${python}" "-DWX=${wx}" "-DFILES=${files_arg}" "-DSTAMP=${stamp}"
            -P ${VALDANE_LAYER_CHECK}
    DEPENDS ${files} ${VALDANE_LAYER_CHECK}
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
