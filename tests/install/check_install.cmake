# Installs the build into an empty folder and compares the files found there with the list
# the project ships.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
file(GLOB_RECURSE found RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
list(SORT found)
set(expected
  "bin/images/linea1.png"
  "corvalen-lite"
  "data/examples/easycom.xml"
  "data/examples/fins.xml"
  "data/examples/hostlink.xml"
  "data/machines lite.xml"
  "data/pedido-demo.xls"
  "plcsim"
  "xls-dump")
# The plant board goes beside the console, for the broker's http_dir, when its MQTT client was
# there to build it.
if(EXISTS ${BUILD_DIR}/web/board/mqtt.min.js)
  list(APPEND expected "web/board/board.css" "web/board/board.js" "web/board/index.html"
       "web/board/mqtt.min.js")
  list(SORT expected)
endif()
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found_lines "${found}")
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  message(FATAL_ERROR "installed:\n  ${found_lines}\nexpected:\n  ${expected_lines}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
