# Sweeps and generated tracks: the modules behind `linesim sweep` and `linesim tracks`, kept in a
# library of their own so that their tests link them without the launcher's main.
add_library(linesim_sweep STATIC
    ${CMAKE_CURRENT_LIST_DIR}/tracks.cpp ${CMAKE_CURRENT_LIST_DIR}/sweep_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sweep_results.cpp ${CMAKE_CURRENT_LIST_DIR}/sweep_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sweep_case.cpp ${CMAKE_CURRENT_LIST_DIR}/sweep_progress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sweep_local.cpp ${CMAKE_CURRENT_LIST_DIR}/sweep_slurm.cpp)
target_include_directories(linesim_sweep PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(linesim_sweep PUBLIC linesim_core sim_world)

# The two subcommands, in the launcher.
target_sources(linesim PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/sweep_command.cpp ${CMAKE_CURRENT_LIST_DIR}/tracks_command.cpp)
target_link_libraries(linesim PRIVATE linesim_sweep)
