# Signs each of ORV_SIGN_FILES in place with Authenticode, by osslsigncode:
# the certificate (PEM) that ORV_SIGN_CERT names and the key that
# ORV_SIGN_KEY names, from the environment; no time stamp server, so that
# nothing is asked of the network. Run as a script or included:
#   ORV_SIGN_CERT=cert.pem ORV_SIGN_KEY=key.pem \
#     cmake -DORV_SIGN_FILES="bin/Rule.dll;bin/OrvColib.dll" -P cmake/OrvSign.cmake
find_program(ORV_OSSLSIGNCODE osslsigncode REQUIRED)
foreach(file IN LISTS ORV_SIGN_FILES)
  execute_process(COMMAND ${ORV_OSSLSIGNCODE} sign
      -certs "$ENV{ORV_SIGN_CERT}" -key "$ENV{ORV_SIGN_KEY}"
      -n "Rule Module" -h sha256 -in "${file}" -out "${file}.signed"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    file(REMOVE "${file}.signed")
    message(FATAL_ERROR "cannot sign ${file}: ${out}")
  endif()
  file(RENAME "${file}.signed" "${file}")
endforeach()
