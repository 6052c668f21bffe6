# ogg_source.cmake -- the Ogg framing library compiled from its unpacked Debian sources, for the
# builds that have no system package of it (the browser, Windows).
# tarvik_ogg_from_source(TARGET SOURCES INCLUDE): the static library TARGET from SOURCES/libogg,
# with the generated ogg/config_types.h written under INCLUDE (public, with libogg/include).
function(tarvik_ogg_from_source target sources include)
  # Ogg's configure step only writes the integer types, which are fixed here.
  file(WRITE ${include}/ogg/config_types.h.new
    "#ifndef __CONFIG_TYPES_H__\n#define __CONFIG_TYPES_H__\n#include <stdint.h>\n"
    "typedef int16_t ogg_int16_t;\ntypedef uint16_t ogg_uint16_t;\n"
    "typedef int32_t ogg_int32_t;\ntypedef uint32_t ogg_uint32_t;\n"
    "typedef int64_t ogg_int64_t;\ntypedef uint64_t ogg_uint64_t;\n#endif\n")
  file(COPY_FILE ${include}/ogg/config_types.h.new ${include}/ogg/config_types.h ONLY_IF_DIFFERENT)
  add_library(${target} STATIC ${sources}/libogg/src/framing.c ${sources}/libogg/src/bitwise.c)
  target_include_directories(${target} SYSTEM PUBLIC ${include} ${sources}/libogg/include)
  target_compile_options(${target} PRIVATE -O2 -w)
endfunction()
