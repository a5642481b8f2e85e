# Runs the installed korvane (offscreen, closing after its first paint) twice with an empty XDG_DATA_HOME: the first
# start seeds the work folder from the installed Init folder, the second does
# not; without "Temp" it seeds again.
set(root ${BUILD_DIR}/install-seed-test)
file(REMOVE_RECURSE ${root})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${root}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
if(NOT IS_DIRECTORY ${root}/prefix/share/korvane/Init/Temp OR NOT IS_DIRECTORY ${root}/prefix/share/korvane/Init/PltOut)
  message(FATAL_ERROR "the installed Init folder lacks Temp or PltOut")
endif()
foreach(lib libquillet.so libkvsxf.so libkvsxf_ap202.so)
  if(NOT EXISTS ${root}/prefix/lib/korvane/${lib})
    message(FATAL_ERROR "${lib} is not installed in lib/korvane")
  endif()
endforeach()
set(work ${root}/data/Tamberlyn/Korvane)

file(MAKE_DIRECTORY ${root}/run)
function(run_korvane)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env HOME=${root}/home XDG_DATA_HOME=${root}/data XDG_CONFIG_HOME=${root}/config
            XDG_RUNTIME_DIR=${root}/run QT_QPA_PLATFORM=offscreen
            ${root}/prefix/bin/korvane ${SAMPLE} --test-screenshot=${root}/shot.png
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "korvane failed (${rc}): ${err}")
  endif()
endfunction()

run_korvane()
if(NOT EXISTS ${work}/Korvane.PAR OR NOT EXISTS ${work}/PenTable5.par OR NOT IS_DIRECTORY ${work}/Temp)
  message(FATAL_ERROR "the first start did not seed ${work}")
endif()
file(REMOVE ${work}/PenTable5.par)
run_korvane()
if(EXISTS ${work}/PenTable5.par)
  message(FATAL_ERROR "the second start seeded again")
endif()
file(REMOVE_RECURSE ${work}/Temp)
run_korvane()
if(NOT EXISTS ${work}/PenTable5.par)
  message(FATAL_ERROR "a work folder without Temp was not seeded again")
endif()
file(REMOVE_RECURSE ${root})
