# Sweeps and generated tracks.
line_follower_test(linesim_sweep_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tracks_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sweep_file_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sweep_results_test.cpp
    LIBS linesim_sweep scratch)
# The launcher's sweep and tracks subcommands, run as processes.
line_follower_test(linesim_sweep_command_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sweep_command_test.cpp
    LIBS scratch)
target_compile_definitions(linesim_sweep_command_test PRIVATE
    LINESIM="$<TARGET_FILE:linesim>" WORLDS_DIR="${PROJECT_SOURCE_DIR}/worlds")
add_dependencies(linesim_sweep_command_test linesim line_follower)
# The Slurm executor on a single-node cluster started for the test (root only; skipped
# elsewhere, failing under CI=true).
add_test(NAME slurm_sweep_test
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/slurm_sweep_test.sh $<TARGET_FILE:linesim>
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/slurm-test)
set_tests_properties(slurm_sweep_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL TRUE)
