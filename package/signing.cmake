# Authenticode signing with osslsigncode. The DLL is signed first and the package is built around
# the signed DLL, then signed itself: the engine extracts the DLL to a temporary file and loads it
# from there, where code-integrity rules judge the DLL's own signature, not the package's. The
# unsigned DLL stays the build's reproducible file. Configure with CORVANE_SIGNING_PKCS12 to sign.
set(CORVANE_SIGNING_PKCS12 "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate and its key")
set(CORVANE_SIGNING_PASSWORD_FILE "" CACHE FILEPATH "File holding the PKCS#12 file's password")
set(CORVANE_SIGNING_PASSWORD_ENV "" CACHE STRING
    "Name of the environment variable holding the PKCS#12 file's password when the build runs")
set(CORVANE_SIGNING_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server, such as the certificate's issuer's")

find_program(OSSLSIGNCODE_PROGRAM osslsigncode)

# Signs the given DLL into <folder>/CorvaneNativeCA.dll and the package built around it into the
# given package file, after the files or targets in DEPENDS.
# corvane_signed_package(folder dll package PKCS12 f (PASSWORD_FILE f | PASSWORD_ENV name)
#                        [TIMESTAMP_URL url] [DEPENDS ...])
function(corvane_signed_package folder dll package)
  cmake_parse_arguments(PARSE_ARGV 3 signing "" "PKCS12;PASSWORD_FILE;PASSWORD_ENV;TIMESTAMP_URL" "DEPENDS")
  if(NOT OSSLSIGNCODE_PROGRAM)
    message(FATAL_ERROR "osslsigncode is needed for signing")
  endif()
  set(sign ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sign.sh --osslsigncode ${OSSLSIGNCODE_PROGRAM}
           --pkcs12 ${signing_PKCS12})
  if(signing_PASSWORD_FILE AND signing_PASSWORD_ENV)
    message(FATAL_ERROR "signing: give the password in a file or in an environment variable, not both")
  elseif(signing_PASSWORD_FILE)
    list(APPEND sign --password-file ${signing_PASSWORD_FILE})
  elseif(signing_PASSWORD_ENV)
    list(APPEND sign --password-env ${signing_PASSWORD_ENV})
  else()
    message(FATAL_ERROR "signing: the PKCS#12 file's password is needed, in a file or in an environment variable")
  endif()
  if(signing_TIMESTAMP_URL)
    list(APPEND sign --timestamp ${signing_TIMESTAMP_URL})
  endif()

  file(MAKE_DIRECTORY ${folder})
  set(signedDll ${folder}/CorvaneNativeCA.dll)
  set(unsignedPackage ${folder}/CorvaneMongoDBUpgrade.unsigned.msi)
  add_custom_command(
    OUTPUT ${signedDll}
    COMMAND ${sign} ${dll} ${signedDll}
    DEPENDS ${dll} ${signing_PKCS12} ${signing_DEPENDS} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sign.sh
    VERBATIM)
  corvane_upgrade_package(${folder} ${signedDll} ${unsignedPackage})
  add_custom_command(
    OUTPUT ${package}
    COMMAND ${sign} ${unsignedPackage} ${package}
    DEPENDS ${unsignedPackage} ${signing_PKCS12} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sign.sh
    VERBATIM)
endfunction()

if(CORVANE_SIGNING_PKCS12)
  if(NOT EXISTS ${CORVANE_SIGNING_PKCS12})
    message(FATAL_ERROR "CORVANE_SIGNING_PKCS12: there is no file ${CORVANE_SIGNING_PKCS12}")
  endif()
  corvane_signed_package(${CMAKE_CURRENT_BINARY_DIR}/signed $<TARGET_FILE:CorvaneNativeCA>
                         ${CMAKE_CURRENT_BINARY_DIR}/signed/CorvaneMongoDBUpgrade.msi
                         PKCS12 ${CORVANE_SIGNING_PKCS12}
                         PASSWORD_FILE ${CORVANE_SIGNING_PASSWORD_FILE}
                         PASSWORD_ENV ${CORVANE_SIGNING_PASSWORD_ENV}
                         TIMESTAMP_URL ${CORVANE_SIGNING_TIMESTAMP_URL}
                         DEPENDS CorvaneNativeCA)
  add_custom_target(signed_package ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/signed/CorvaneMongoDBUpgrade.msi)
endif()
