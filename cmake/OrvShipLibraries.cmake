# Run when the installation is made (cmake --install, cpack), after every
# other install step: each library that hosts load is stripped, with its
# debug information beside it (NAME.debug, named by the library's debug
# link); ruletool is stripped; a library is signed when ORV_SIGN_CERT and
# ORV_SIGN_KEY name a certificate and its key (cmake/OrvSign.cmake); and
# SHA256SUMS lists every file installed. Expects ORV_OBJCOPY and
# ORV_SHIPPED (the libraries, relative to the prefix).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGV}: ${errors}")
  endif()
endfunction()

foreach(library IN LISTS ORV_SHIPPED)
  set(file "${root}/${library}")
  run(${ORV_OBJCOPY} --only-keep-debug "${file}" "${file}.debug")
  run(${ORV_OBJCOPY} --strip-debug "--add-gnu-debuglink=${file}.debug" "${file}")
  if(DEFINED ENV{ORV_SIGN_CERT} AND DEFINED ENV{ORV_SIGN_KEY} AND library MATCHES "\\.dll$")
    set(ORV_SIGN_FILES "${file}")
    include("${CMAKE_CURRENT_LIST_DIR}/OrvSign.cmake")
  endif()
endforeach()
file(GLOB tools "${root}/bin/ruletool" "${root}/bin/ruletool.exe")
foreach(tool IN LISTS tools)
  run(${ORV_OBJCOPY} --strip-debug "${tool}")
endforeach()

# SHA256SUMS, as sha256sum writes and checks it, in a fixed order.
file(REMOVE "${root}/SHA256SUMS")
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
list(SORT installed)
set(sums "")
foreach(path IN LISTS installed)
  file(SHA256 "${root}/${path}" hash)
  string(APPEND sums "${hash}  ${path}\n")
endforeach()
file(WRITE "${root}/SHA256SUMS" "${sums}")
