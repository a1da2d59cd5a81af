# The equalizer board: hidden data store (skryte), board builder (m11), tolerance table (m3).

# The board's names and netlist are plain text in tools/board-data; a small host
# tool scrambles them into a header of byte runs at build time.
set(KUV_BOARD_DATA_DIR ${PROJECT_SOURCE_DIR}/tools/board-data)
add_executable(scramble-board-data ${KUV_BOARD_DATA_DIR}/scramble_board_data.cpp)
target_include_directories(scramble-board-data PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)

set(KUV_BOARD_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/board)
set(KUV_BOARD_RAW_HEADER ${KUV_BOARD_GENERATED_DIR}/board_store_raw.hpp)
# One (names file, netlist file, netlist key) triple per board; keys are unique across boards.
set(KUV_BOARD_SETS
  board_names.txt board.net BOARD_NETLIST
  twin/names.txt twin/board.net TWIN_NETLIST
  switch/names.txt switch/board.net SWITCH_NETLIST
  jfet/names.txt jfet/board.net W85_NETLIST
  inductor/names.txt inductor/board.net INDUCTOR_NETLIST
  fast/names.txt fast/board.net FAST_NETLIST
  frontback/names.txt frontback/front.net FB_FRONT_NETLIST
  frontback/back_names.txt frontback/back.net FB_BACK_NETLIST)
set(KUV_BOARD_SCRAMBLE_ARGS)
set(KUV_BOARD_DATA_FILES)
list(LENGTH KUV_BOARD_SETS _kuv_board_count)
math(EXPR _kuv_board_last "${_kuv_board_count} - 1")
foreach(_i RANGE 0 ${_kuv_board_last} 3)
  math(EXPR _j "${_i} + 1")
  math(EXPR _k "${_i} + 2")
  list(GET KUV_BOARD_SETS ${_i} _names)
  list(GET KUV_BOARD_SETS ${_j} _netlist)
  list(GET KUV_BOARD_SETS ${_k} _key)
  list(APPEND KUV_BOARD_SCRAMBLE_ARGS ${KUV_BOARD_DATA_DIR}/${_names} ${KUV_BOARD_DATA_DIR}/${_netlist} ${_key})
  list(APPEND KUV_BOARD_DATA_FILES ${KUV_BOARD_DATA_DIR}/${_names} ${KUV_BOARD_DATA_DIR}/${_netlist})
endforeach()
add_custom_command(
  OUTPUT ${KUV_BOARD_RAW_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KUV_BOARD_GENERATED_DIR}
  COMMAND scramble-board-data ${KUV_BOARD_RAW_HEADER} ${KUV_BOARD_SCRAMBLE_ARGS}
  DEPENDS scramble-board-data ${KUV_BOARD_DATA_FILES}
  COMMENT "Scrambling the board data"
  VERBATIM)
add_custom_target(board-data-scrambled DEPENDS ${KUV_BOARD_RAW_HEADER})
add_dependencies(solver board-data-scrambled)

target_sources(solver PRIVATE
  src/board/skryte/skryte.cpp
  src/board/skryte/board_entries.cpp
  src/board/m11/m11_tables.cpp
  src/board/m11/m11_builder.cpp
  src/board/m11/m11_blocks.cpp
  src/board/m3/m3_tolerances.cpp
  src/board/skryte/twin_entries.cpp
  src/board/m9/params_3k.cpp
  src/board/m12/m12_tables.cpp
  src/board/m12/m12_builder.cpp
  src/board/m12/m12_blocks.cpp
  src/board/skryte/switch_entries.cpp
  src/board/m5/m5_tolerances.cpp
  src/board/m9/w85_settings.cpp
  src/board/m9/switch_board.cpp
  src/board/m9/path_block.cpp
  src/board/skryte/w85_entries.cpp
  src/board/m9/w85.cpp
  src/board/skryte/inductor_entries.cpp
  src/board/m9/assembly_cd.cpp
  src/board/skryte/fast_entries.cpp)
target_include_directories(solver PRIVATE ${KUV_BOARD_GENERATED_DIR})

find_package(Threads REQUIRED)
target_link_libraries(solver PUBLIC Threads::Threads)

kuv_add_test(solver_board_tests
  SOURCES
    tests/board/skryte_test.cpp
    tests/board/m11_test.cpp
    tests/board/m11_blocks_test.cpp
    tests/board/m3_test.cpp
    tests/board/board_check_test.cpp
    tests/board/board_operating_point_test.cpp
    tests/board/twin_check_test.cpp
    tests/board/m12_test.cpp
    tests/board/switch_board_test.cpp
    tests/board/w85_test.cpp
    tests/board/assembly_cd_test.cpp
  LIBS solver)
target_include_directories(solver_board_tests PRIVATE ${KUV_BOARD_GENERATED_DIR})
add_dependencies(solver_board_tests board-data-scrambled)
target_compile_definitions(solver_board_tests PRIVATE KUV_BOARD_DATA_DIR="${KUV_BOARD_DATA_DIR}")

# First use from many threads: its own process, so that no other test initialises the entries first.
kuv_add_test(solver_board_once_tests SOURCES tests/board/skryte_once_test.cpp LIBS solver)

# The design proved by an independent simulator: each variant written as a SPICE deck and run by ngspice.
kuv_add_test(solver_board_spice_tests
  SOURCES
    tests/board/spice_deck.cpp
    tests/board/ngspice_proof_test.cpp
  LIBS solver)

# The other boards proved the same way, and the solver's modal form against ngspice.
kuv_add_test(solver_boards_spice_tests
  SOURCES
    tests/board/spice_deck.cpp
    tests/board/twin_ngspice_proof_test.cpp
    tests/board/switch_ngspice_proof_test.cpp
    tests/board/w85_ngspice_proof_test.cpp
    tests/board/inductor_ngspice_proof_test.cpp
  LIBS solver)
target_include_directories(solver_boards_spice_tests PRIVATE ${KUV_BOARD_GENERATED_DIR})
add_dependencies(solver_boards_spice_tests board-data-scrambled)

# The scrambling tool refuses a key that two boards give.
add_test(NAME ScrambleBoardData.KeyGivenByTwoBoards
  COMMAND scramble-board-data ${CMAKE_CURRENT_BINARY_DIR}/scramble-duplicate-test.hpp
          ${KUV_BOARD_DATA_DIR}/twin/names.txt ${KUV_BOARD_DATA_DIR}/twin/board.net TWIN_A
          ${KUV_BOARD_DATA_DIR}/twin/names.txt ${KUV_BOARD_DATA_DIR}/twin/board.net TWIN_B)
set_tests_properties(ScrambleBoardData.KeyGivenByTwoBoards PROPERTIES
  PASS_REGULAR_EXPRESSION "key TWIN_BAND_POTS already given by another board")
