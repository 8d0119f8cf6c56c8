# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P reproducible_dll.cmake
# Two clean builds of each DLL, the mingw-w64 one and the MSVC-mode one (clang-cl, lld-link), in
# folders of different names and depths, the second with blanks in its name, must give the same
# bytes.
set(folders "${WORK_DIR}/first" "${WORK_DIR}/second/build of the same source")
set(kinds mingw clang-cl)
set(mingwOptions -DCORVANE_MSVC_MODE_BUILD=OFF)
set(clang-clOptions)

foreach(kind IN LISTS kinds)
  set(hashes)
  foreach(folder IN LISTS folders)
    set(buildFolder "${folder}/${kind}")
    file(REMOVE_RECURSE "${buildFolder}")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${buildFolder} --preset ${kind} -DBUILD_TESTING=OFF
              ${${kind}Options}
      OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    if(status EQUAL 0)
      execute_process(COMMAND ${CMAKE_COMMAND} --build ${buildFolder} --target CorvaneNativeCA -j 4
                      OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    endif()
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the ${kind} build in ${buildFolder} failed:\n${output}")
    endif()
    file(SHA256 "${buildFolder}/src/CorvaneNativeCA.dll" hash)
    message(STATUS "${buildFolder}/src/CorvaneNativeCA.dll: SHA-256 ${hash}")
    list(APPEND hashes ${hash})
  endforeach()
  list(GET hashes 0 first)
  list(GET hashes 1 second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "the two ${kind} builds differ: ${first} and ${second}")
  endif()
  message(STATUS "${kind}: identical")
endforeach()
message(STATUS "identical")
