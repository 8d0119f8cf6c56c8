# Authenticode signing with osslsigncode. The DLL is signed first and the package is built around
# the signed DLL, then signed itself: the engine extracts the DLL to a temporary file and loads it
# from there, where code-integrity rules judge the DLL's own signature, not the package's. The
# unsigned DLL stays the build's reproducible file. Configure with CORVANE_SIGNING_PKCS12 to sign.
set(CORVANE_SIGNING_PKCS12 "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate and its key")
set(CORVANE_SIGNING_PASSWORD_FILE "" CACHE FILEPATH "File holding the PKCS#12 file's password")
set(CORVANE_SIGNING_PASSWORD_ENV "" CACHE STRING
    "Name of the environment variable holding the PKCS#12 file's password when the build runs")
set(CORVANE_SIGNING_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server, such as the certificate's issuer's")
option(CORVANE_SIGNING_WITHOUT_TIMESTAMP
       "Sign without a timestamp server: the signatures stop being valid when the certificate expires" OFF)
set(CORVANE_SIGNING_URL "" CACHE STRING "Web page the signatures name beside their description, such as the product's")

find_program(OSSLSIGNCODE_PROGRAM osslsigncode)

# Signs the given DLL into <folder>/CorvaneNativeCA.dll and the package built around it into the
# given package file, after the files or targets in DEPENDS.
# corvane_signed_package(folder dll package PKCS12 f (PASSWORD_FILE f | PASSWORD_ENV name)
#                        (TIMESTAMP_URL url | WITHOUT_TIMESTAMP) [URL url] [DEPENDS ...])
function(corvane_signed_package folder dll package)
  cmake_parse_arguments(PARSE_ARGV 3 signing "WITHOUT_TIMESTAMP"
                        "PKCS12;PASSWORD_FILE;PASSWORD_ENV;TIMESTAMP_URL;URL" "DEPENDS")
  if(NOT OSSLSIGNCODE_PROGRAM)
    message(FATAL_ERROR "osslsigncode is needed for signing")
  endif()
  # What the signatures say the files are: Windows names a signed package by its description in
  # the elevation prompt (without one, by the package's temporary file name). The DLL's is its
  # FileDescription (src/CorvaneNativeCA.rc).
  set(packageDescription "Corvane MongoDB Upgrade")
  set(dllDescription "Corvane MongoDB Upgrade custom actions")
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
  if(signing_TIMESTAMP_URL AND signing_WITHOUT_TIMESTAMP)
    message(FATAL_ERROR "signing: give a timestamp server or WITHOUT_TIMESTAMP, not both")
  elseif(signing_TIMESTAMP_URL)
    list(APPEND sign --timestamp ${signing_TIMESTAMP_URL})
  elseif(signing_WITHOUT_TIMESTAMP)
    list(APPEND sign --no-timestamp)
  else()
    message(FATAL_ERROR "signing: a timestamp server is needed, or WITHOUT_TIMESTAMP")
  endif()
  if(signing_URL)
    list(APPEND sign --url ${signing_URL})
  endif()

  file(MAKE_DIRECTORY ${folder})
  set(signedDll ${folder}/CorvaneNativeCA.dll)
  set(unsignedPackage ${folder}/CorvaneMongoDBUpgrade.unsigned.msi)
  add_custom_command(
    OUTPUT ${signedDll}
    COMMAND ${sign} --description ${dllDescription} ${dll} ${signedDll}
    DEPENDS ${dll} ${signing_PKCS12} ${signing_DEPENDS} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sign.sh
    VERBATIM)
  corvane_upgrade_package(${folder} ${signedDll} ${unsignedPackage})
  add_custom_command(
    OUTPUT ${package}
    COMMAND ${sign} --description ${packageDescription} ${unsignedPackage} ${package}
    DEPENDS ${unsignedPackage} ${signing_PKCS12} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sign.sh
    VERBATIM)
endfunction()

if(CORVANE_SIGNING_PKCS12)
  if(NOT EXISTS ${CORVANE_SIGNING_PKCS12})
    message(FATAL_ERROR "CORVANE_SIGNING_PKCS12: there is no file ${CORVANE_SIGNING_PKCS12}")
  endif()
  # A release signed without a timestamp is found out only when the certificate has expired and
  # Windows stops taking the files as signed: going without one is a choice, made explicitly.
  if(CORVANE_SIGNING_TIMESTAMP_URL AND CORVANE_SIGNING_WITHOUT_TIMESTAMP)
    message(FATAL_ERROR "signing: CORVANE_SIGNING_TIMESTAMP_URL and CORVANE_SIGNING_WITHOUT_TIMESTAMP "
                        "both given; give one")
  elseif(CORVANE_SIGNING_TIMESTAMP_URL)
    set(timestamp TIMESTAMP_URL ${CORVANE_SIGNING_TIMESTAMP_URL})
  elseif(CORVANE_SIGNING_WITHOUT_TIMESTAMP)
    message(WARNING "signing without a timestamp (CORVANE_SIGNING_WITHOUT_TIMESTAMP): the signatures "
                    "stop being valid when the certificate expires")
    set(timestamp WITHOUT_TIMESTAMP)
  else()
    message(FATAL_ERROR "signing: no timestamp server. Without a timestamp the signatures of the DLL and "
                        "the package stop being valid when the certificate expires. Give the RFC 3161 "
                        "server of the certificate's issuer with -DCORVANE_SIGNING_TIMESTAMP_URL=URL, or "
                        "sign without one with -DCORVANE_SIGNING_WITHOUT_TIMESTAMP=ON.")
  endif()
  set(url)
  if(CORVANE_SIGNING_URL)
    set(url URL ${CORVANE_SIGNING_URL})
  endif()
  corvane_signed_package(${CMAKE_CURRENT_BINARY_DIR}/signed $<TARGET_FILE:CorvaneNativeCA>
                         ${CMAKE_CURRENT_BINARY_DIR}/signed/CorvaneMongoDBUpgrade.msi
                         PKCS12 ${CORVANE_SIGNING_PKCS12}
                         PASSWORD_FILE ${CORVANE_SIGNING_PASSWORD_FILE}
                         PASSWORD_ENV ${CORVANE_SIGNING_PASSWORD_ENV}
                         ${timestamp} ${url}
                         DEPENDS CorvaneNativeCA)
  add_custom_target(signed_package ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/signed/CorvaneMongoDBUpgrade.msi)
endif()
