# The versions of the test fixtures, each stated once and used wherever a fixture is built: the host
# programs by the part each plays for the gate, and the earlier Corvane that the upgrade replaces.
# The host at the minimum takes the minimum from the tests' expectations (expected/product_facts.h),
# so that it moves with them.
# The test programs read the same versions from fixture_versions.h, made here in the build folder.
include(${CMAKE_CURRENT_LIST_DIR}/expected/product_facts.cmake)

set(CORVANE_FIXTURE_VERSIONS
  "host_at_minimum=${CORVANE_EXPECTED_MINIMUM_VERSION}"  # passes the gate, just
  "host_below_minimum=6.9.4.2"                           # refused by the gate
  "previous=6.9.5.0")  # the earlier Corvane's ProductVersion, in its Uninstall entry

# The version of a fixture of that name, into the variable.
function(corvane_fixture_version name variable)
  foreach(entry IN LISTS CORVANE_FIXTURE_VERSIONS)
    if(entry MATCHES "^${name}=(.*)$")
      set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no fixture version named ${name} in tests/fixture_versions.cmake")
endfunction()

corvane_fixture_version(host_below_minimum belowMinimum)
if(NOT belowMinimum VERSION_LESS CORVANE_EXPECTED_MINIMUM_VERSION)
  message(FATAL_ERROR "tests/fixture_versions.cmake: host_below_minimum ${belowMinimum} is not below the minimum "
                      "${CORVANE_EXPECTED_MINIMUM_VERSION} of tests/expected/product_facts.h: give it a version below")
endif()

# fixture_versions.h: kHostAtMinimum and the others, each as text and in the two halves of a file
# version.
set(fixtureDefinitions)
foreach(entry IN LISTS CORVANE_FIXTURE_VERSIONS)
  string(REGEX MATCH "^([a-z_]+)=([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$" matched ${entry})
  if(NOT matched)
    message(FATAL_ERROR "tests/fixture_versions.cmake: '${entry}' is not NAME=A.B.C.D")
  endif()
  set(constant k)
  string(REPLACE "_" ";" words ${CMAKE_MATCH_1})
  foreach(word IN LISTS words)
    string(SUBSTRING ${word} 0 1 first)
    string(SUBSTRING ${word} 1 -1 rest)
    string(TOUPPER ${first} first)
    string(APPEND constant ${first}${rest})
  endforeach()
  string(APPEND fixtureDefinitions
         "inline constexpr FixtureVersion ${constant} = {L\"${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4}.${CMAKE_MATCH_5}\", "
         "(${CMAKE_MATCH_2}u << 16) | ${CMAKE_MATCH_3}u, (${CMAKE_MATCH_4}u << 16) | ${CMAKE_MATCH_5}u};\n")
endforeach()
set(CORVANE_FIXTURE_VERSIONS_DIR ${PROJECT_BINARY_DIR}/tests/generated)
file(CONFIGURE OUTPUT ${CORVANE_FIXTURE_VERSIONS_DIR}/fixture_versions.h CONTENT
"#pragma once
// Made by the build from tests/fixture_versions.cmake: the fixtures' versions.
#include <windows.h>

namespace fixture_versions {

struct FixtureVersion {
  const wchar_t* text;
  DWORD ms;  // dwFileVersionMS
  DWORD ls;  // dwFileVersionLS
};

${fixtureDefinitions}
}  // namespace fixture_versions
")
