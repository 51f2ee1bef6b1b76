# Sweeps and generated tracks: the modules behind `linesim sweep` and `linesim tracks`, kept
# in a library of their own so their tests need no controller process.
add_library(linesim_sweep STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tracks.cpp ${CMAKE_CURRENT_LIST_DIR}/sweep_file.cpp)
target_include_directories(linesim_sweep PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(linesim_sweep PUBLIC sim_world)
