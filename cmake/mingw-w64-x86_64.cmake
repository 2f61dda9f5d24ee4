# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 tools (the POSIX thread model, which
# std::thread and std::mutex need). The libraries built for Windows live under
# SKYWARD_WINDOWS_PREFIX (scripts/build-windows makes it), beside MinGW's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
if(NOT SKYWARD_WINDOWS_PREFIX)
  set(SKYWARD_WINDOWS_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../build-windows/prefix)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${SKYWARD_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
