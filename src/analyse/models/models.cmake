# The learning models (src/analyse/models): likelihoods, the fit with NLopt, the group
# fit by EM, each trial's model values, subjects simulated on the program's own design,
# parameter and model recovery. Pure computation; it takes the trial lists and the
# learning criterion from src/design.
#   torvex_models  the library the analysis, its tests and the benchmarks link
# NLopt (C++ interface, Debian's libnlopt-cxx-dev): BOBYQA for the bounded fits.
pkg_check_modules(NLOPT_CXX REQUIRED IMPORTED_TARGET nlopt_cxx)
find_package(Threads REQUIRED)

add_library(torvex_models STATIC
            ${CMAKE_CURRENT_LIST_DIR}/likelihood.cpp
            ${CMAKE_CURRENT_LIST_DIR}/fit.cpp
            ${CMAKE_CURRENT_LIST_DIR}/simulate.cpp
            ${CMAKE_CURRENT_LIST_DIR}/recovery.cpp
            ${CMAKE_CURRENT_LIST_DIR}/trial_values.cpp
            ${CMAKE_CURRENT_LIST_DIR}/group_em.cpp
            ${CMAKE_CURRENT_LIST_DIR}/group_fit.cpp
            ${CMAKE_CURRENT_LIST_DIR}/group_recovery.cpp
            ${PROJECT_SOURCE_DIR}/src/design/trial_list.cpp
            ${PROJECT_SOURCE_DIR}/src/design/learning_criterion.cpp
            ${PROJECT_SOURCE_DIR}/src/common/experiment_state.cpp)
target_include_directories(torvex_models PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(torvex_models PUBLIC PkgConfig::NLOPT_CXX Threads::Threads)
