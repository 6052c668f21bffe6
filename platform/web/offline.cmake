# offline.cmake -- writes the page's service worker (sw.js) from sw.js.in: the site's files to
# keep, and a version made of their contents, so that every new build replaces the cached one.
# Run with -DOUT=site folder -DTEMPLATE=sw.js.in.
set(_site index.html tinvale.js tinvale.wasm manifest.webmanifest favicon.ico icon-180.png icon-192.png
          icon-512.png data/files.txt)
file(READ ${OUT}/data/files.txt _list)
string(REGEX MATCHALL "[^\n]+" _lines "${_list}")
set(_hashes "")
foreach(_f ${_site})
  if(EXISTS ${OUT}/${_f})
    file(MD5 ${OUT}/${_f} _h)
    string(APPEND _hashes "${_h}")
  endif()
endforeach()
foreach(_line ${_lines})
  string(REGEX REPLACE " .*" "" _name "${_line}")
  if(EXISTS ${OUT}/data/${_name})
    file(MD5 ${OUT}/data/${_name} _h)
    string(APPEND _hashes "${_h}")
  endif()
endforeach()
string(MD5 _version "${_hashes}")
string(SUBSTRING ${_version} 0 16 WEB_VERSION)
# The program files the worker must keep: those this build has (a build without the icon tool has
# no icons). The worker fetches data/files.txt itself, with the list of the data.
list(REMOVE_ITEM _site data/files.txt)
set(WEB_FILES "\"./\"")
foreach(_f ${_site})
  if(EXISTS ${OUT}/${_f})
    string(APPEND WEB_FILES ", \"${_f}\"")
  endif()
endforeach()
configure_file(${TEMPLATE} ${OUT}/sw.js @ONLY)
