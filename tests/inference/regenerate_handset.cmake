# Reruns the hand-set weight generators into the build tree and fails when a
# file differs from the committed one by a single byte.
#   cmake -DPYTHON=... -DSOURCE_DIR=... -DOUTPUT_DIR=... -P regenerate_handset.cmake
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(generator fill_score fill_graph region)
  execute_process(
    COMMAND ${PYTHON} -B ${SOURCE_DIR}/tools/ml/handset/${generator}.py --output-dir ${OUTPUT_DIR} --manifest ""
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${generator}.py failed: ${status}")
  endif()
endforeach()
# The fill graph's weights are trained (tools/ml/fill_graph/); its generator
# makes the constant stand-in, of which only the configuration is shipped.
foreach(name fill_decoder.safetensors fill_graph.json region_field.safetensors)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT_DIR}/${name} ${SOURCE_DIR}/assets/models/${name}
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "the generator made a ${name} that differs from assets/models/${name}")
  endif()
endforeach()
