# Reruns the hand-set weight generators into the build tree and fails when a
# file differs from the committed one (or, for the fill scorer, from its
# digest) by a single byte.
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
# The shipped fill scorer is trained (tools/ml/fill_score/); its hand-set
# weights stay the training's start and a baseline of its gate, held to
# their digest. The fill graph's weights are trained too
# (tools/ml/fill_graph/); its generator makes the constant stand-in, of
# which only the configuration is shipped.
file(SHA256 ${OUTPUT_DIR}/fill_decoder.safetensors handset_digest)
if(NOT handset_digest STREQUAL "498d5a336988c912ecda8cb3d06a01597d595780162e53ac029439ca20703fb8")
  message(FATAL_ERROR "the hand-set fill scorer weights changed: ${handset_digest}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT_DIR}/fill_graph.json ${SOURCE_DIR}/assets/models/fill_graph.json
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "the generator made a fill_graph.json that differs from assets/models/fill_graph.json")
endif()
# The shipped region field is trained (tools/ml/region/); the hand-set edge
# detector stays its gate's baseline and the weights of the crease test,
# kept in tests/inference/data.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT_DIR}/region_field.safetensors
          ${SOURCE_DIR}/tests/inference/data/handset_region_field.safetensors
  RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "the generator made hand-set region field weights that differ from tests/inference/data")
endif()
