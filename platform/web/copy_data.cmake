# copy_data.cmake -- copies the album's data/ next to the page and writes data/files.txt, which
# the page's loader reads to fetch the files with one progress bar. A file that gzip shrinks by an
# eighth or more (the hot-spot mask's bitmap above all) also travels compressed, as NAME.gz beside
# it: its line is "NAME SIZE NAME.gz PACKED_SIZE" and the page expands it; any other file's line is
# "NAME SIZE". The plain file stays for browsers that cannot expand gzip.
# Run with -DALBUM=album folder -DOUT=site folder -DPYTHON=python3.
set(_gzip [=[
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
# gzip with a fixed header (no name, time 0, best compression, system "unknown"): the same bytes
# from every Python, and from tarvik publish.
z = zlib.compressobj(9, zlib.DEFLATED, -15)
packed = (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff" + z.compress(data) + z.flush() +
          struct.pack("<LL", zlib.crc32(data), len(data) & 0xffffffff))
if len(packed) * 8 <= len(data) * 7:
    open(sys.argv[2], "wb").write(packed)
]=])
file(GLOB _files RELATIVE ${ALBUM}/data ${ALBUM}/data/*)
list(SORT _files)
file(REMOVE_RECURSE ${OUT}/data)
file(MAKE_DIRECTORY ${OUT}/data)
set(_list "")
foreach(_f ${_files})
  if(IS_DIRECTORY ${ALBUM}/data/${_f})
    continue()
  endif()
  file(COPY_FILE ${ALBUM}/data/${_f} ${OUT}/data/${_f})
  file(SIZE ${ALBUM}/data/${_f} _size)
  if(EXISTS ${ALBUM}/data/${_f}.gz)
    set(_rc 0)  # the album has a file of that name: this one travels as it is
  else()
    execute_process(COMMAND ${PYTHON} -c "${_gzip}" ${OUT}/data/${_f} ${OUT}/data/${_f}.gz
                    RESULT_VARIABLE _rc)
  endif()
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot compress ${_f}")
  endif()
  if(EXISTS ${OUT}/data/${_f}.gz)
    file(SIZE ${OUT}/data/${_f}.gz _packed)
    string(APPEND _list "${_f} ${_size} ${_f}.gz ${_packed}\n")
  else()
    string(APPEND _list "${_f} ${_size}\n")
  endif()
endforeach()
file(WRITE ${OUT}/data/files.txt "${_list}")
