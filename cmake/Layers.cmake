# The project's folders as layers. Each folder is one static library that
# sees the headers of its own folder and of the layers it uses, and nothing
# else: its include directory is a folder of links made at configure time,
# so `#include "install/install.h"` compiles only where install is used.
# corv_check_layers() then reads every quoted include of every layer and
# stops the configure at one that the layer may not use, naming the file,
# the include and what is allowed.
#
#   corv_layer(FOLDER [USES layer...] [LINKS target...]
#              [PROGRAM name [PROGRAM_USES layer...]])
#
# FOLDER is relative to the source root (`install`, `platform/windows`); the
# library is `corv_` and the folder's last name. USES names layers defined
# before, by folder, which keeps the graph free of cycles. LINKS are other
# targets (Qt). PROGRAM builds the folder's main.cpp as that program on the
# library; PROGRAM_USES are layers that the program's main.cpp may use on top
# of the library's. main.cpp and *_fuzz.cpp are never part of the library.
# The library and the program get the project's warnings (Warnings.cmake).

include(${CMAKE_CURRENT_LIST_DIR}/Warnings.cmake)

set(CORV_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

function(corv_layer_target folder out)
  get_filename_component(name ${folder} NAME)
  set(${out} corv_${name} PARENT_SCOPE)
endfunction()

# The include folder of `target` that shows `folder` (source-relative) under
# its own path: <root>/<target>/<folder> is a link to the source folder.
function(corv_include_root target folder out)
  set(root ${CORV_INCLUDE_ROOT}/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The folders visible to a layer that sees `visible` and uses `uses`, and the
# targets of those uses.
function(corv_layers_used folder visible uses out_visible out_targets)
  set(targets "")
  foreach(used ${uses})
    get_property(defined GLOBAL PROPERTY CORV_LAYER_VISIBLE_${used} SET)
    if(NOT defined)
      message(FATAL_ERROR "layer ${folder} uses ${used}, which is not defined before it")
    endif()
    get_property(used_visible GLOBAL PROPERTY CORV_LAYER_VISIBLE_${used})
    list(APPEND visible ${used_visible})
    corv_layer_target(${used} used_target)
    list(APPEND targets ${used_target})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set(${out_visible} ${visible} PARENT_SCOPE)
  set(${out_targets} ${targets} PARENT_SCOPE)
endfunction()

function(corv_layer folder)
  cmake_parse_arguments(arg "" "PROGRAM" "USES;LINKS;PROGRAM_USES" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/${folder})
  corv_layer_target(${folder} target)

  # The folders it may include from: its own and those of every layer it
  # uses, directly or not.
  corv_layers_used(${folder} "${folder}" "${arg_USES}" visible used_targets)
  set_property(GLOBAL PROPERTY CORV_LAYER_VISIBLE_${folder} ${visible})
  corv_layers_used(${folder} "${visible}" "${arg_PROGRAM_USES}" program_visible program_targets)
  set_property(GLOBAL PROPERTY CORV_LAYER_PROGRAM_VISIBLE_${folder} ${program_visible})
  set_property(GLOBAL APPEND PROPERTY CORV_LAYERS ${folder})

  corv_include_root(${target} ${folder} root)

  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  list(FILTER sources EXCLUDE REGEX "/(main|[^/]*_fuzz)\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${used_targets} ${arg_LINKS})
    corv_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${used_targets} ${arg_LINKS})
  endif()
  if(arg_PROGRAM)
    add_executable(${arg_PROGRAM} ${dir}/main.cpp)
    target_link_libraries(${arg_PROGRAM} PRIVATE ${target} ${program_targets})
    corv_warnings(${arg_PROGRAM})
  endif()
endfunction()

# The layer of the project that owns `header`: the longest layer folder it
# starts with, or empty for a header that is not the project's.
function(corv_header_owner header layers out)
  set(owner "")
  foreach(candidate ${layers})
    string(LENGTH "${candidate}" length)
    string(LENGTH "${owner}" owner_length)
    string(FIND "${header}" "${candidate}/" at)
    if(at EQUAL 0 AND length GREATER owner_length)
      set(owner ${candidate})
    endif()
  endforeach()
  set(${out} ${owner} PARENT_SCOPE)
endfunction()

# Fails at the first quoted include of a layer's files that names a header of
# a layer it may not use, or that climbs out with "..". The folder's main.cpp
# may also use `program_visible`.
function(corv_check_layer folder source_root visible layers)
  file(GLOB files ${source_root}/${folder}/*.cpp ${source_root}/${folder}/*.h)
  get_property(program_visible GLOBAL PROPERTY CORV_LAYER_PROGRAM_VISIBLE_${folder})
  set(library_visible ${visible})
  foreach(file ${files})
    set(visible ${library_visible})
    if(file MATCHES "/main\\.cpp$" AND program_visible)
      set(visible ${program_visible})
    endif()
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      if(header MATCHES "(^|/)\\.\\.(/|$)")
        message(FATAL_ERROR "${file}: #include \"${header}\" climbs out of its folder; include a layer's header by its path")
      endif()
      corv_header_owner("${header}" "${layers}" owner)
      if(owner AND NOT owner IN_LIST visible)
        string(REPLACE ";" ", " allowed "${visible}")
        message(FATAL_ERROR "${file} includes \"${header}\" of ${owner}, which ${folder} may not use.\n"
                            "${folder} may include from: ${allowed}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Checks every layer, and writes the table of layers into the build folder
# for tests/layers_test.cmake, which shows that a wrong include is caught.
function(corv_check_layers)
  get_property(layers GLOBAL PROPERTY CORV_LAYERS)
  set(table "set(CORV_LAYERS \"${layers}\")\n")
  foreach(folder ${layers})
    get_property(visible GLOBAL PROPERTY CORV_LAYER_VISIBLE_${folder})
    corv_check_layer(${folder} ${CMAKE_SOURCE_DIR} "${visible}" "${layers}")
    get_property(program_visible GLOBAL PROPERTY CORV_LAYER_PROGRAM_VISIBLE_${folder})
    string(APPEND table "set(CORV_LAYER_VISIBLE_${folder} \"${visible}\")\n"
                        "set_property(GLOBAL PROPERTY CORV_LAYER_PROGRAM_VISIBLE_${folder} \"${program_visible}\")\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers-table.cmake "${table}")
endfunction()
