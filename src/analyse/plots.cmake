# torvex_plots: the analysis program's figures (learning curves and the group figure),
# drawn with cairo; torvex-analyse links it, and tests/analyse_plots tests it alone.
add_library(torvex_plots STATIC
  ${CMAKE_CURRENT_LIST_DIR}/plots.cpp ${CMAKE_CURRENT_LIST_DIR}/plot_layout.cpp)
target_include_directories(torvex_plots PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(torvex_plots PRIVATE PkgConfig::CAIRO)
