# cmake -DFILE=<path> -P cmake/CheckJson.cmake: fails unless the file holds one valid JSON document.
file(READ "${FILE}" _content)
string(JSON _type ERROR_VARIABLE _error TYPE "${_content}")
if(_error)
  message(FATAL_ERROR "${FILE} is not valid JSON: ${_error}")
endif()
message(STATUS "${FILE}: valid JSON (${_type})")
