cmake_minimum_required(VERSION 3.25)
# Shows that the configure-time layer check stops a wrong include: copies
# one layer's folder into a scratch tree, adds an include of a layer it may
# not use, and runs the check on it with the project's real table.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DFOLDER=... -DHEADER=... -P layers_test.cmake
include(${SOURCE_DIR}/cmake/Layers.cmake)
include(${BINARY_DIR}/layers-table.cmake)

set(scratch ${BINARY_DIR}/layers-test/${FOLDER})
file(REMOVE_RECURSE ${BINARY_DIR}/layers-test)
file(COPY ${SOURCE_DIR}/${FOLDER}/ DESTINATION ${scratch})
file(WRITE ${scratch}/wrong.cpp "#include \"${HEADER}\"\n")

corv_check_layer(${FOLDER} ${BINARY_DIR}/layers-test "${CORV_LAYER_VISIBLE_${FOLDER}}" "${CORV_LAYERS}")
message("the check let ${FOLDER} include ${HEADER}")
