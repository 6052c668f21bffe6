# web.cmake -- the WebAssembly build of the album (configured with emcmake; ./web runs it): the
# portable libraries, the browser backend, the integer Vorbis decoder and the Ogg framing library
# from their Debian sources, and the page's runtime: index.html, tinvale.js, tinvale.wasm, the
# manifest and the service worker's template, written into TARVIK_WEB_RUNTIME, which tarvik
# publish makes sites of. tarvik and the desktop backends are not built here.
set(TARVIK_WEB_SOURCES "" CACHE PATH "Folder with the unpacked Debian sources libvorbisidec/ and libogg/")
set(TARVIK_WEB_ALBUM "" CACHE PATH "Album folder published into TARVIK_WEB_OUT, for the page's tests")
set(TARVIK_WEB_RUNTIME "${CMAKE_BINARY_DIR}/runtime" CACHE PATH "Folder the page's runtime is written to")
set(TARVIK_WEB_OUT "${CMAKE_BINARY_DIR}/site" CACHE PATH "The published site the page's tests load")
set(TARVIK_NATIVE_BUILD "" CACHE PATH "Release build of the desktop programs, for the page's tests")

# One thread: the audio output has no render thread, its refills follow the page's audio callback.
add_compile_definitions(TARVIK_NO_THREADS=1)

foreach(_lib libvorbisidec libogg)
  if(NOT EXISTS "${TARVIK_WEB_SOURCES}/${_lib}")
    message(FATAL_ERROR "TARVIK_WEB_SOURCES must hold the unpacked ${_lib} sources (./web fetches them)")
  endif()
endforeach()

# Ogg framing, from its sources.
include(${CMAKE_SOURCE_DIR}/cmake/ogg_source.cmake)
set(_web_include ${CMAKE_BINARY_DIR}/web_include)
tarvik_ogg_from_source(web_ogg ${TARVIK_WEB_SOURCES} ${_web_include})
# The decoder's public headers under the name the music code includes them by.
file(MAKE_DIRECTORY ${_web_include}/tremor)
foreach(_h ivorbisfile.h ivorbiscodec.h config_types.h)
  file(COPY_FILE ${TARVIK_WEB_SOURCES}/libvorbisidec/${_h} ${_web_include}/tremor/${_h} ONLY_IF_DIFFERENT)
endforeach()

set(_tremor_src mdct.c block.c window.c synthesis.c info.c floor1.c floor0.c vorbisfile.c res012.c
                mapping0.c registry.c codebook.c sharedbook.c)
list(TRANSFORM _tremor_src PREPEND ${TARVIK_WEB_SOURCES}/libvorbisidec/)
add_library(web_tremor STATIC ${_tremor_src})
target_include_directories(web_tremor PUBLIC ${_web_include} PRIVATE ${TARVIK_WEB_SOURCES}/libvorbisidec)
target_compile_options(web_tremor PRIVATE -O2 -w)
target_link_libraries(web_tremor PUBLIC web_ogg)

# The platform library with the browser backend built in (cmake/platform.cmake), as on the desktop.
include(${CMAKE_SOURCE_DIR}/cmake/platform.cmake)

foreach(_area engine graphics music album)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${_area}/*.cpp)
  # The page decodes Vorbis with Tremor; the stb decoder is the Windows build's.
  list(FILTER _src EXCLUDE REGEX "/vorbis_stb\\.cpp$")
  add_library(tarvik_${_area} STATIC ${_src})
  target_include_directories(tarvik_${_area} PUBLIC ${CMAKE_SOURCE_DIR})
endforeach()
target_link_libraries(tarvik_engine PUBLIC tarvik_platform)
target_link_libraries(tarvik_graphics PUBLIC tarvik_engine)
target_link_libraries(tarvik_music PUBLIC tarvik_engine web_tremor)
target_link_libraries(tarvik_album PUBLIC tarvik_graphics tarvik_music tarvik_engine)

set(_web_dir ${CMAKE_SOURCE_DIR}/platform/web)
add_executable(tinvale ${CMAKE_SOURCE_DIR}/app/tinvale_web.cpp)
target_link_libraries(tinvale PRIVATE tarvik_album)
set_target_properties(tinvale PROPERTIES
  SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY ${TARVIK_WEB_RUNTIME}
  LINK_DEPENDS "${_web_dir}/web_library.js")
target_link_options(tinvale PRIVATE
  --js-library ${_web_dir}/web_library.js
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432
  -sEXIT_RUNTIME=0
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=FS,callMain,UTF8ToString,stringToUTF8,lengthBytesUTF8)

# The runtime: the program and the files every published album shares, the page, the web app
# manifest and the service worker's template. `tarvik publish ALBUM --web DIR` makes a site of
# them with the album's data, its title, its icons and the worker filled in; ./web publishes the
# demo album (or the one given) into TARVIK_WEB_OUT.
set(_runtime_outputs)
foreach(_f index.html manifest.webmanifest sw.js.in)
  add_custom_command(
    OUTPUT ${TARVIK_WEB_RUNTIME}/${_f}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_web_dir}/${_f} ${TARVIK_WEB_RUNTIME}/${_f}
    DEPENDS ${_web_dir}/${_f}
    VERBATIM)
  list(APPEND _runtime_outputs ${TARVIK_WEB_RUNTIME}/${_f})
endforeach()
add_custom_target(web_runtime ALL DEPENDS ${_runtime_outputs})
add_dependencies(web_runtime tinvale)

if(TARVIK_NATIVE_BUILD)
  enable_testing()
  add_test(NAME web_page
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/web/web_test.py
                   --site ${TARVIK_WEB_OUT} --native ${TARVIK_NATIVE_BUILD} --album ${TARVIK_WEB_ALBUM}
                   WebPageTest DeviceTest MissingDataTest)
  set_tests_properties(web_page PROPERTIES TIMEOUT 900)
  # An album of its own, published with the desktop build's tarvik from this runtime.
  add_test(NAME web_publish
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/web/web_test.py
                   --site ${TARVIK_WEB_OUT} --native ${TARVIK_NATIVE_BUILD} --album ${TARVIK_WEB_ALBUM}
                   PublishedAlbumTest)
  set_tests_properties(web_publish PROPERTIES TIMEOUT 120)
endif()
