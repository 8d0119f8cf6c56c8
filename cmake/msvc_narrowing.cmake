# cmake -DCLANG_QUERY=... -DBUILD_DIR=... -P msvc_narrowing.cmake
# Fails on every implicit conversion of a 64-bit integer to a narrower one in the sources of
# BUILD_DIR's compile_commands.json. MSVC warns there by type (C4267, C4244); clang's
# -Wshorten-64-to-32 keeps quiet where its value-range guess says the result fits, and that guess
# lets `DWORD bytes = capacity * sizeof(WCHAR)` through. Constants (literals, sizeof, constexpr
# variables) are left out: MSVC judges those by their value, and one that fits gives no warning.
file(READ ${BUILD_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
set(sources)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON source GET "${commands}" ${index} file)
  list(APPEND sources ${source})
endforeach()

execute_process(
  COMMAND ${CLANG_QUERY} -p ${BUILD_DIR} -f ${CMAKE_CURRENT_LIST_DIR}/msvc_narrowing.query ${sources}
  OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "clang-query failed (${status}):\n${report}")
endif()
# Each finding as MSVC would state it, with the source line clang-query shows below it.
string(REPLACE "note: \"narrowing\" binds here"
       "error: implicit conversion of a 64-bit integer to a narrower type (MSVC C4267/C4244, an error under /WX)"
       report "${report}")
string(REGEX MATCHALL "[^\n]*error: implicit conversion of a 64-bit[^\n]*\n[^\n]*" findings "${report}")
if(findings)
  string(REPLACE ";" "\n" findings "${findings}")
  message(FATAL_ERROR "${findings}")
endif()
