# The DLL built the Visual Studio way from Linux: clang-cl in MSVC mode and lld-link, so CMake takes
# the same `if(MSVC)` branches as with cl.exe and the library compiles with /W4 /WX.
#
# What differs from a real Visual Studio build, and why:
# - Headers and import libraries are mingw-w64's (the Windows SDK cannot be had here). The import
#   libraries are offered to lld-link under their MSVC names from a folder made below.
# - No MSVC runtime library is available. The static-runtime choice of the msvc preset still reaches
#   the compiler (/MT), but its default libraries (libcmt, oldnames) are dropped at the link, and the
#   C runtime functions come from the Universal CRT DLLs (api-ms-win-crt-*) instead of being linked in.
# - The entry point is the library's own DllMain: the static runtime's _DllMainCRTStartup is not
#   here, and the library has no static constructors or thread-local data that it would set up.
# - /GS- : the security cookie and its check live in the MSVC runtime. A Visual Studio build keeps /GS.
# - __chkstk (the stack probe for frames above a page) lives in the MSVC runtime too; libgcc's
#   ___chkstk_ms has the same x64 contract (size in RAX, every page touched, RSP and all other
#   registers kept), so it stands in for it, linked statically as the original would be.
# - lld-link 14 numbers the exports from 0 and leaves slot 0 empty (RVA 0); link.exe starts at 1.
# - clang's conversion warnings stand in for MSVC's type-based ones, which clang-cl does not give
#   under /W4: C4267 and C4244 (-Wshorten-64-to-32, -Wimplicit-int-conversion,
#   -Wimplicit-float-conversion), C4389 (-Wsign-compare), C4245 (-Wsign-conversion). Those of clang
#   judge by the value's range where MSVC judges by type, so a clang-query pass over the sources
#   (msvc_narrowing.cmake) stops the build on each non-constant 64-bit to narrower conversion.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

file(GLOB llvmBinaryFolders LIST_DIRECTORIES true /usr/lib/llvm-*/bin)
find_program(CMAKE_CXX_COMPILER NAMES clang-cl HINTS ${llvmBinaryFolders} REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link HINTS ${llvmBinaryFolders} REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib HINTS ${llvmBinaryFolders} REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc HINTS ${llvmBinaryFolders} REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt HINTS ${llvmBinaryFolders} REQUIRED)
find_program(CORVANE_CLANG_QUERY NAMES clang-query HINTS ${llvmBinaryFolders} REQUIRED)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(mingwRoot /usr/x86_64-w64-mingw32)
file(GLOB libgccArchive /usr/lib/gcc/x86_64-w64-mingw32/*-posix/libgcc.a)
list(GET libgccArchive 0 libgccArchive)

# The import libraries the DLL links, under the names MSVC's toolchain gives them.
set(importLibraryFolder ${CMAKE_BINARY_DIR}/import-libraries)
file(MAKE_DIRECTORY ${importLibraryFolder})
foreach(library kernel32 user32 advapi32 version msi ucrt)
  file(CREATE_LINK ${mingwRoot}/lib/lib${library}.a ${importLibraryFolder}/${library}.lib SYMBOLIC)
endforeach()

set(msvcModeWarnings "-Wshorten-64-to-32 -Wimplicit-int-conversion -Wimplicit-float-conversion \
-Wsign-compare -Wsign-conversion")
# -fgnuc-version: mingw-w64's headers choose their GCC forms by __GNUC__; without it windows.h stops
# in the compiler's vector intrinsics that they pull in.
# The flags are command-line text: each path in them is quoted, so that a build folder whose name
# has a blank (the import libraries lie in it) builds too.
set(CMAKE_CXX_FLAGS_INIT "--target=x86_64-pc-windows-msvc -imsvc \"${mingwRoot}/include\" \
/clang:-fgnuc-version=4.2.1 -D_UCRT /GS- ${msvcModeWarnings}")
set(CMAKE_RC_FLAGS_INIT "/I \"${mingwRoot}/include\"")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "/nodefaultlib /entry:DllMain \"/libpath:${importLibraryFolder}\" \
/alternatename:__chkstk=___chkstk_ms")
set(CMAKE_CXX_STANDARD_LIBRARIES "ucrt.lib \"${libgccArchive}\"" CACHE STRING "The C runtime of this build")

# Nothing here can link a program (no runtime start-up code), so CMake's compiler checks stop at
# a static library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
