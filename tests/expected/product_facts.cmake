# The facts of product_facts.h that the build itself needs, read from that header so that they are
# stated once: the minimum version (the host fixture at the minimum) and the checker's time limit
# (the deadline of the program that waits it out).
set(factsHeader ${CMAKE_CURRENT_LIST_DIR}/product_facts.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${factsHeader})

file(STRINGS ${factsHeader} minimumLine REGEX "kMinimumVersion = {[0-9, ]+};")
string(REGEX MATCHALL "[0-9]+" minimumParts "${minimumLine}")
list(LENGTH minimumParts minimumPartCount)
if(NOT minimumPartCount EQUAL 4)
  message(FATAL_ERROR "${factsHeader}: no line 'kMinimumVersion = {A, B, C, D};' to take the minimum from")
endif()
list(JOIN minimumParts . CORVANE_EXPECTED_MINIMUM_VERSION)

file(STRINGS ${factsHeader} limitLine REGEX "kCheckerTimeLimitMs = [0-9]+;")
if(NOT limitLine MATCHES "= ([0-9]+)")
  message(FATAL_ERROR "${factsHeader}: no line 'kCheckerTimeLimitMs = N;' to take the time limit from")
endif()
math(EXPR CORVANE_EXPECTED_CHECKER_TIME_LIMIT_S "${CMAKE_MATCH_1} / 1000")
