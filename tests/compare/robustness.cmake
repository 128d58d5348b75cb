# prime-compare against fake programs that misbehave (the shell scripts of
# fakes/bin, each under a program's name), under stop signals, closed
# descriptors and limits; fakes/path holds a gnuplot that hangs.
set(robust_fakes ${CMAKE_CURRENT_BINARY_DIR}/fakes)

# A correct lister at any bound, too quick for a script: fakes/big.
add_executable(compare_quick_lister fakes/lister.cpp)
target_link_libraries(compare_quick_lister PRIVATE primesieve::primesieve)
set_target_properties(compare_quick_lister PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${robust_fakes}/big OUTPUT_NAME squarestep-serial)

# Copied at every build (copies keep the scripts' execute bits), so that
# an edited script is the one tested.
add_custom_target(compare_fakes
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/fakes/bin ${robust_fakes}/bin
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/fakes/path ${robust_fakes}/path
  VERBATIM)

find_package(nlohmann_json REQUIRED)
suite_test(compare_robustness_test TIMEOUT 180 PREFIX compare. SOURCES robustness_test.cpp
  LIBS nlohmann_json::nlohmann_json)
add_dependencies(compare_robustness_test prime-compare compare_fakes compare_quick_lister)
target_compile_definitions(compare_robustness_test PRIVATE
  PRIME_COMPARE_PATH="$<TARGET_FILE:prime-compare>"
  FAKES_DIR="${robust_fakes}")
