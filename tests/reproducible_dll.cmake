# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P reproducible_dll.cmake
# Two clean builds of the DLL in folders of different names and depths must give the same bytes.
set(folders ${WORK_DIR}/first ${WORK_DIR}/second/build-of-the-same-source)
set(hashes)
foreach(folder IN LISTS folders)
  file(REMOVE_RECURSE ${folder})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${folder} --preset mingw -DBUILD_TESTING=OFF
            -DCORVANE_MSVC_MODE_BUILD=OFF
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(status EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${folder} --target CorvaneNativeCA -j 4
                    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the build in ${folder} failed:\n${output}")
  endif()
  file(SHA256 ${folder}/src/CorvaneNativeCA.dll hash)
  message(STATUS "${folder}/src/CorvaneNativeCA.dll: SHA-256 ${hash}")
  list(APPEND hashes ${hash})
endforeach()
list(GET hashes 0 first)
list(GET hashes 1 second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the two builds differ: ${first} and ${second}")
endif()
message(STATUS "identical")
