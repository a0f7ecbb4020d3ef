# The analysis program, build/torvex-analyse: src/analyse with the trial data reader,
# the summary's text and the events columns from src/recording and the trigger events'
# table from src/design. Included from the top CMakeLists.txt so
# that the program lands beside torvex in build/.
#   torvex_plots         everything drawn with cairo (report/): the figures (learning
#                        curves, trials to criterion; PNG and SVG from one drawing) and
#                        the PDF report
#   torvex_analyse_core  everything but the entry point and the drawing, from every
#                        subfolder; the sidecars are made with nlohmann::json. The tests
#                        link it.
#   torvex_models        the learning models (models/models.cmake)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)

set(ANALYSE_DRAWING plots plot_layout drawing figures residual_figure pdf_pages pdf_text pdf_table
                    report_pdf)
list(TRANSFORM ANALYSE_DRAWING PREPEND ${CMAKE_CURRENT_LIST_DIR}/report/ OUTPUT_VARIABLE PLOTS_SOURCES)
list(TRANSFORM PLOTS_SOURCES APPEND .cpp)
add_library(torvex_plots STATIC ${PLOTS_SOURCES})
target_include_directories(torvex_plots PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(torvex_plots PRIVATE PkgConfig::CAIRO)

file(GLOB_RECURSE ANALYSE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(JOIN ANALYSE_DRAWING "|" DRAWING_NAMES)
list(FILTER ANALYSE_SOURCES EXCLUDE REGEX "/src/analyse/(main|report/(${DRAWING_NAMES}))\\.cpp$")
# the models are their own library (models/models.cmake, included below)
list(FILTER ANALYSE_SOURCES EXCLUDE REGEX "/src/analyse/models/")
add_library(torvex_analyse_core STATIC ${ANALYSE_SOURCES}
            ${PROJECT_SOURCE_DIR}/src/recording/trial_data_reader.cpp
            ${PROJECT_SOURCE_DIR}/src/recording/summary_text.cpp
            ${PROJECT_SOURCE_DIR}/src/recording/column_doc.cpp
            ${PROJECT_SOURCE_DIR}/src/recording/events_columns.cpp
            ${PROJECT_SOURCE_DIR}/src/design/trigger_events.cpp
            ${PROJECT_SOURCE_DIR}/src/design/config_file.cpp
            ${PROJECT_SOURCE_DIR}/src/design/config_check.cpp
            ${PROJECT_SOURCE_DIR}/src/design/trigger_config.cpp
            ${PROJECT_SOURCE_DIR}/src/common/serial_rates.cpp)
target_include_directories(torvex_analyse_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(torvex_analyse_core PUBLIC nlohmann_json::nlohmann_json Threads::Threads
                      torvex_models)
# --version prints the project's one version number.
target_compile_definitions(torvex_analyse_core PRIVATE TORVEX_VERSION="${PROJECT_VERSION}")

add_executable(torvex-analyse ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(torvex-analyse PRIVATE torvex_analyse_core torvex_plots)

# The learning models and their recovery.
include(${CMAKE_CURRENT_LIST_DIR}/models/models.cmake)
