# Cross compilation for 64-bit Windows with the MinGW-w64 x86_64 toolchain.
# Used for the Wine test build on machines that cannot run 32-bit code (a
# kernel without 32-bit emulation cannot start the 32-bit Wine loader).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
if(EXISTS /usr/bin/x86_64-w64-mingw32-g++-win32)
  set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
  set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
endif()
