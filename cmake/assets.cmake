# Browser files and embedded texts: src/assets/build.mjs builds them into
# build/assets/ and writes an assembler file that .incbin's each one into
# brixel_core (src/common/embedded_assets.cpp reads the table it defines).
find_program(BRIXEL_NODE node)
if(NOT BRIXEL_NODE)
  message(FATAL_ERROR "node is needed to build the embedded browser files: run scripts/setup")
endif()

set(BRIXEL_ASSETS_SRC ${CMAKE_SOURCE_DIR}/src/assets)
set(BRIXEL_ASSETS_OUT ${CMAKE_BINARY_DIR}/assets)
set(BRIXEL_ASSETS_ASM ${CMAKE_BINARY_DIR}/embedded_assets.S)
# The page's contract names as data, for the unit test that holds the
# snippets and the mailbox to them; not embedded.
set(BRIXEL_PAGE_CONTRACT ${CMAKE_BINARY_DIR}/page-contract.json)

if(NOT EXISTS ${BRIXEL_ASSETS_SRC}/node_modules)
  message(WARNING "src/assets/node_modules is missing: run scripts/setup before building")
endif()

# Inputs: everything under src/assets except node_modules (globbing into it
# would walk Babylon.js on every build); the lock file stands for its contents.
file(GLOB BRIXEL_ASSETS_TOP CONFIGURE_DEPENDS LIST_DIRECTORIES true ${BRIXEL_ASSETS_SRC}/*)
set(BRIXEL_ASSETS_INPUTS "")
foreach(entry ${BRIXEL_ASSETS_TOP})
  get_filename_component(entry_name ${entry} NAME)
  if(entry_name STREQUAL "node_modules")
    continue()
  endif()
  if(IS_DIRECTORY ${entry})
    file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${entry}/*)
    list(APPEND BRIXEL_ASSETS_INPUTS ${nested})
  else()
    list(APPEND BRIXEL_ASSETS_INPUTS ${entry})
  endif()
endforeach()

add_custom_command(
  OUTPUT ${BRIXEL_ASSETS_ASM} ${BRIXEL_PAGE_CONTRACT}
  COMMAND ${BRIXEL_NODE} ${BRIXEL_ASSETS_SRC}/build.mjs ${BRIXEL_ASSETS_OUT} --asm ${BRIXEL_ASSETS_ASM}
          --contract ${BRIXEL_PAGE_CONTRACT}
  DEPENDS ${BRIXEL_ASSETS_INPUTS}
  WORKING_DIRECTORY ${BRIXEL_ASSETS_SRC}
  COMMENT "Building embedded browser files"
  VERBATIM)

set_source_files_properties(${BRIXEL_ASSETS_ASM} PROPERTIES GENERATED TRUE LANGUAGE ASM)
target_sources(brixel_core PRIVATE ${BRIXEL_ASSETS_ASM})
