# Runs a replay program with TMPDIR pointing at an empty folder of its own;
# fails when the program fails or leaves anything there.
#   cmake -DREPLAY=program -DINPUT=file_or_folder -DSCRATCH=folder -P replay_leaves_no_scratch.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${SCRATCH}" "${REPLAY}" "${INPUT}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${REPLAY} failed: ${rc}")
endif()
file(GLOB left "${SCRATCH}/*")
file(REMOVE_RECURSE "${SCRATCH}")
if(left)
  message(FATAL_ERROR "left behind in TMPDIR: ${left}")
endif()
