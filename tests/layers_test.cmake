cmake_minimum_required(VERSION 3.25)
# Shows that the configure-time layer check stops a wrong include: copies
# one layer's folder into a scratch tree, adds an include of a layer it may
# not use, and runs the check on it with the project's real table.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DFOLDER=... -DHEADER=... -P layers_test.cmake
include(${SOURCE_DIR}/cmake/Layers.cmake)
include(${BINARY_DIR}/layers-table.cmake)

string(MAKE_C_IDENTIFIER "${FOLDER} ${HEADER}" case)
set(root ${BINARY_DIR}/layers-test/${case})
set(scratch ${root}/${FOLDER})
file(REMOVE_RECURSE ${root})
file(COPY ${SOURCE_DIR}/${FOLDER}/ DESTINATION ${scratch})
file(WRITE ${scratch}/wrong.cpp "#include \"${HEADER}\"\n")

corv_check_layer(${FOLDER} ${root} "${CORV_LAYER_VISIBLE_${FOLDER}}" "${CORV_LAYERS}")
message("the check let ${FOLDER} include ${HEADER}")
