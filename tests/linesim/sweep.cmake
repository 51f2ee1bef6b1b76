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
