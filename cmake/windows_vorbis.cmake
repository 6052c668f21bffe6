# windows_vorbis.cmake -- the Vorbis encoder for the Windows tarvik: libvorbis (with its encoder)
# and the Ogg library compiled from their Debian sources, unpacked into TARVIK_WINDOWS_SOURCES
# by ./windows, with the flags libvorbis's own build uses for gcc, so that the encoder rounds as
# the Linux package's does. Defines tarvik_windows_vorbis.
set(_src ${TARVIK_WINDOWS_SOURCES})
foreach(_lib libvorbis libogg)
  if(NOT EXISTS "${_src}/${_lib}/include")
    message(FATAL_ERROR "TARVIK_WINDOWS_SOURCES must hold the unpacked ${_lib} sources (./windows fetches them)")
  endif()
endforeach()

include(${CMAKE_SOURCE_DIR}/cmake/ogg_source.cmake)
set(_include ${CMAKE_BINARY_DIR}/windows_vorbis_include)
tarvik_ogg_from_source(windows_ogg ${_src} ${_include})

# The library and its encoder: every source but the tools with a main and the file reader.
set(_vorbis_src analysis.c bitrate.c block.c codebook.c envelope.c floor0.c floor1.c info.c lookup.c
                lpc.c lsp.c mapping0.c mdct.c psy.c registry.c res0.c sharedbook.c smallft.c
                synthesis.c window.c vorbisenc.c)
list(TRANSFORM _vorbis_src PREPEND ${_src}/libvorbis/lib/)
add_library(tarvik_windows_vorbis STATIC ${_vorbis_src})
target_include_directories(tarvik_windows_vorbis SYSTEM PUBLIC ${_src}/libvorbis/include
                           PRIVATE ${_src}/libvorbis/lib)
target_compile_options(tarvik_windows_vorbis PRIVATE -O3 -ffast-math -fsigned-char -D_REENTRANT -w)
target_link_libraries(tarvik_windows_vorbis PUBLIC windows_ogg)
