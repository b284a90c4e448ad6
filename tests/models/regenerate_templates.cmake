# Reruns the template generator into the build tree and fails when its
# stream differs from the committed one by a single byte: the shipped library
# (the templates chosen in tools/ml/templates/chosen.json) and the formula
# library it is checked against (tests/solver/data/).
#   cmake -DPYTHON=... -DSOURCE_DIR=... -DOUTPUT=... -P regenerate_templates.cmake
execute_process(
  COMMAND ${PYTHON} ${SOURCE_DIR}/tools/ml/templates/gen.py --output ${OUTPUT} --manifest ""
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gen.py failed: ${status}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${SOURCE_DIR}/assets/models/templates.deflate
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "gen.py made a stream that differs from assets/models/templates.deflate")
endif()
execute_process(
  COMMAND ${PYTHON} ${SOURCE_DIR}/tools/ml/templates/gen.py --formula --output ${OUTPUT}.formula --manifest ""
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gen.py --formula failed: ${status}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}.formula ${SOURCE_DIR}/tests/solver/data/formula_templates.deflate
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "gen.py --formula made a stream that differs from tests/solver/data/formula_templates.deflate")
endif()
