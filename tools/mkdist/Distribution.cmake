# corv_make_distribution(TARGET name PRODUCT_DIR dir SCRIPT file OUTPUT_DIR dir [CHECK])
#
# Builds a distribution with mkdist at build time: the target `name` (part of
# ALL) lays OUTPUT_DIR/disk1, disk2, ... out from the script and the product
# files, and does it again when mkdist, the script or a product file changes.
# OUTPUT_DIR is mkdist's alone (it refuses a folder holding anything else).
# With CHECK, `mkdist --check` runs first and an error it reports fails the
# build (mkdist itself refuses to build from a script with an error).
function(corv_make_distribution)
  cmake_parse_arguments(PARSE_ARGV 0 DIST "CHECK" "TARGET;PRODUCT_DIR;SCRIPT;OUTPUT_DIR" "")
  foreach(required TARGET PRODUCT_DIR SCRIPT OUTPUT_DIR)
    if(NOT DIST_${required})
      message(FATAL_ERROR "corv_make_distribution: ${required} is required")
    endif()
  endforeach()
  get_filename_component(product_dir "${DIST_PRODUCT_DIR}" ABSOLUTE)
  get_filename_component(script "${DIST_SCRIPT}" ABSOLUTE)
  get_filename_component(output_dir "${DIST_OUTPUT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  file(GLOB_RECURSE product_files CONFIGURE_DEPENDS "${product_dir}/*")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${DIST_TARGET}.stamp")
  set(commands)
  if(DIST_CHECK)
    list(APPEND commands COMMAND $<TARGET_FILE:mkdist> --check "${product_dir}" "${script}" "${output_dir}")
  endif()
  add_custom_command(
    OUTPUT "${stamp}"
    ${commands}
    COMMAND $<TARGET_FILE:mkdist> "${product_dir}" "${script}" "${output_dir}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS mkdist "${script}" ${product_files}
    COMMENT "Building distribution ${DIST_TARGET} in ${output_dir}"
    VERBATIM)
  add_custom_target(${DIST_TARGET} ALL DEPENDS "${stamp}")
endfunction()
