# The Windows build (scripts/build-windows, the windows preset): one program, skyward.exe, with the
# window back end, SDL2, zlib and the C++ library linked in, so that it needs only Windows' own
# libraries; and the zip a Windows player unpacks. The core is the same sources as elsewhere, less
# the few files that speak to the system, whose _windows.cpp counterparts take their place.
set(prefix ${SKYWARD_WINDOWS_PREFIX})
if(NOT EXISTS ${prefix}/include/fmt OR NOT EXISTS ${prefix}/include/CLI OR
   NOT EXISTS ${prefix}/lib/cmake/SDL2)
  message(FATAL_ERROR "the Windows build needs SDL2, fmt and CLI11 under ${prefix}: "
                      "run scripts/build-windows")
endif()

set(POSIX_ONLY_SOURCES io/output_file.cpp io/user_dirs.cpp
    io/program_file.cpp)
foreach(f ${POSIX_ONLY_SOURCES})
  list(REMOVE_ITEM CORE_SOURCES ${CMAKE_SOURCE_DIR}/${f})
endforeach()
file(GLOB WINDOWS_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/io/*_windows.cpp
     ${CMAKE_SOURCE_DIR}/io/windows/*.cpp)
file(GLOB SDL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/hosts/sdl/*.cpp)

find_package(SDL2 REQUIRED CONFIG PATHS ${prefix}/lib/cmake/SDL2 NO_DEFAULT_PATH)
# zlib's static library, not its DLL.
find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
find_package(ZLIB REQUIRED)

add_compile_options(-include ${CMAKE_SOURCE_DIR}/io/windows/posix_compat.h)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX FMT_HEADER_ONLY
  SKYWARD_VERSION="${PROJECT_VERSION}"
  SKYWARD_DEFAULT_FONT="alt-8x8.psf.gz"
  SKYWARD_FONT_FROM_PROGRAM="alt-8x8.psf.gz")
include_directories(${CMAKE_SOURCE_DIR} ${prefix}/include)
# The few POSIX headers Windows lacks, with what the program needs of them.
include_directories(SYSTEM ${CMAKE_SOURCE_DIR}/io/windows/include)

add_library(skyward_core STATIC ${CORE_SOURCES} ${WINDOWS_CORE_SOURCES})
target_link_libraries(skyward_core PUBLIC ZLIB::ZLIB shell32 ole32)

# The program's main is the one every system has, started from wmain with the arguments in UTF-8.
set_source_files_properties(runner/main.cpp PROPERTIES COMPILE_DEFINITIONS main=skyward_main)
add_executable(skyward
  runner/main.cpp runner/main_windows.cpp runner/options.cpp runner/remembered.cpp
  runner/interrupt_windows.cpp runner/room.cpp runner/free_space_windows.cpp
  runner/window_loader_windows.cpp
  ${SDL_SOURCES} packaging/windows/skyward.rc)
target_compile_definitions(skyward PRIVATE SKYWARD_HAVE_WINDOW=1)
target_link_libraries(skyward PRIVATE skyward_core SDL2::SDL2-static)
# A console program, so that the headless runner's output and Ctrl+C reach it in a console; the
# window opens beside it. Everything from MinGW linked in; the symbols left out of the release.
target_link_options(skyward PRIVATE -municode -static -static-libgcc -static-libstdc++)
# The program's tables read-only, its addresses chosen anew at each start, and no code run from
# its data, as Windows' loader offers.
target_link_options(skyward PRIVATE LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  target_link_options(skyward PRIVATE -s)
endif()

# The zip: the program, its font and the licences, and a README for Windows players.
set(stage ${CMAKE_BINARY_DIR}/skyward-${PROJECT_VERSION}-windows-x64)
set(zip ${CMAKE_BINARY_DIR}/../skyward-${PROJECT_VERSION}-windows-x64.zip)
find_program(ZIP zip REQUIRED)
add_custom_command(OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${zip}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:skyward> ${stage}/skyward.exe
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/consolefonts/alt-8x8.psf.gz ${stage}/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/windows/COPYRIGHT.txt ${stage}/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt ${stage}/
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/common-licenses/GPL-2 ${stage}/GPL-2.txt
  # Windows' own tools read text files with CR LF line ends.
  COMMAND sed -i "s/\\r*$/\\r/" ${stage}/LICENSE.txt ${stage}/COPYRIGHT.txt ${stage}/GPL-2.txt
          ${stage}/README.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR} ${ZIP} -q -X -r ${zip}
          skyward-${PROJECT_VERSION}-windows-x64
  DEPENDS skyward ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/packaging/windows/COPYRIGHT.txt
          ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt
  VERBATIM)
add_custom_target(windows-zip DEPENDS ${zip})

# A tool of the Windows test (tests/windows/wine.sh): the console's Ctrl+C and Ctrl+Break sent to
# a run. Not in the zip.
add_executable(skyward_console_ctrl tests/windows/console_ctrl.cpp)
target_link_options(skyward_console_ctrl PRIVATE -municode -static)
