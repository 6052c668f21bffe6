# platform.cmake -- the platform library and its backends, for the desktop and the browser build.
# The table below is the one place that lists the backends: adding one is a folder
# platform/NAME/ (its sources, with `const PlatformBackend* NAME_backend()`) and a line here.
#   builtin  compiled into the platform library (every program); platform_init chooses it
#   program  a library only the album program links; the program's entry hands the backend over
#   module   the same, and also the module tinvale_NAME.so that the album program loads when it
#            opens a window (its entry is tarvik_NAME_backend)
# After the kind come the libraries the backend links.
if(EMSCRIPTEN)
  set(TARVIK_BACKENDS "web builtin")
elseif(WIN32)
  set(TARVIK_BACKENDS "headless builtin" "win32 program dsound dxguid gdi32 user32")
else()
  set(TARVIK_BACKENDS "headless builtin" "sdl module tarvik_sdl2")
endif()

# The portable part, and the operating system's file operations and signals (os_*.cpp).
file(GLOB _platform_src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
list(FILTER _platform_src EXCLUDE REGEX "/os_[a-z0-9]+\\.cpp$")
if(WIN32)
  list(APPEND _platform_src ${CMAKE_SOURCE_DIR}/platform/os_win32.cpp)
else()
  list(APPEND _platform_src ${CMAKE_SOURCE_DIR}/platform/os_posix.cpp)
endif()
if(EMSCRIPTEN)
  # No screenshots or window icon in the page: nothing that needs zlib.
  list(FILTER _platform_src EXCLUDE REGEX "/(png|icon)\\.cpp$")
endif()

set(_builtin_decl "")
set(_builtin_list "")
set(TARVIK_PLATFORM_PROGRAM_LIBS "")
foreach(_row IN LISTS TARVIK_BACKENDS)
  string(REPLACE " " ";" _row "${_row}")
  list(POP_FRONT _row _name _kind)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/${_name}/*.cpp)
  if(_kind STREQUAL "builtin")
    list(APPEND _platform_src ${_src})
    list(APPEND TARVIK_PLATFORM_BUILTIN_LIBS ${_row})
    string(APPEND _builtin_decl "const PlatformBackend* ${_name}_backend();\n")
    string(APPEND _builtin_list "    ${_name}_backend,\n")
  else()
    add_library(tarvik_backend_${_name} STATIC ${_src})
    target_link_libraries(tarvik_backend_${_name} PUBLIC tarvik_platform PRIVATE ${_row})
    list(APPEND TARVIK_PLATFORM_PROGRAM_LIBS tarvik_backend_${_name})
  endif()
  if(_kind STREQUAL "module")
    # A headless run loads no window or sound library. The module uses the platform layer of the
    # program that loads it; the icon's pixels, which the program never draws, come with it.
    add_library(tinvale_${_name} MODULE ${_src} ${CMAKE_SOURCE_DIR}/platform/icon.cpp)
    set_target_properties(tinvale_${_name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    target_include_directories(tinvale_${_name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(tinvale_${_name} PRIVATE ${_row} Threads::Threads)
    list(APPEND TARVIK_PLATFORM_MODULES tinvale_${_name})
  endif()
endforeach()

# The desktop's media controls on Linux (MPRIS, platform/mpris) come with the SDL window when
# sd-bus is there (libsystemd's development package); without it the window has none.
if(TARGET tinvale_sdl)
  pkg_check_modules(LIBSYSTEMD QUIET IMPORTED_TARGET libsystemd)
  foreach(_target tarvik_backend_sdl tinvale_sdl)
    target_sources(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/mpris/mpris.cpp)
    if(LIBSYSTEMD_FOUND)
      target_compile_definitions(${_target} PRIVATE TARVIK_MPRIS=1)
      target_link_libraries(${_target} PRIVATE PkgConfig::LIBSYSTEMD)
    endif()
  endforeach()
endif()

# The built-in backends' table, which platform.cpp reads.
set(_builtin_file ${CMAKE_BINARY_DIR}/platform_builtin.cpp)
file(WRITE ${_builtin_file}.new
  "// platform_builtin.cpp -- written by the build from its table of backends: those built into\n"
  "// the platform library.\n#include \"platform/platform.h\"\n\n${_builtin_decl}\n"
  "using PlatformBackendGet = const PlatformBackend* (*)();\n"
  "extern const PlatformBackendGet g_platform_builtin[] = {\n${_builtin_list}};\n"
  "extern const int g_platform_builtin_count = sizeof g_platform_builtin / sizeof g_platform_builtin[0];\n")
file(COPY_FILE ${_builtin_file}.new ${_builtin_file} ONLY_IF_DIFFERENT)

add_library(tarvik_platform STATIC ${_platform_src} ${_builtin_file})
target_include_directories(tarvik_platform PUBLIC ${CMAKE_SOURCE_DIR})
if(NOT EMSCRIPTEN)
  target_link_libraries(tarvik_platform PRIVATE tarvik_zlib PUBLIC Threads::Threads ${TARVIK_PLATFORM_BUILTIN_LIBS})
endif()
