# Sweeps and generated tracks.
line_follower_test(linesim_sweep_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tracks_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sweep_file_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sweep_results_test.cpp
    LIBS linesim_sweep scratch)
