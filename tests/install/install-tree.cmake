# cmake -DBUILD_DIR=... -DSTAGE=... -DEXPECTED=... -P install-tree.cmake
# Installs the build into a fresh DESTDIR and compares the files there with the list.
file(REMOVE_RECURSE "${STAGE}")
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${STAGE}" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

file(GLOB_RECURSE found RELATIVE "${STAGE}" LIST_DIRECTORIES false "${STAGE}/*")
list(SORT found)
file(STRINGS "${EXPECTED}" expected)
list(SORT expected)
if(NOT found STREQUAL expected)
    set(extra ${found})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${found})
    message(FATAL_ERROR "The installation differs from ${EXPECTED}\n"
                        "  not expected: ${extra}\n  missing: ${missing}")
endif()
list(LENGTH found count)
message(STATUS "${count} files installed as listed")
