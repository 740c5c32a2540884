# find_package(Vesko): the installed system (cmake/install.cmake), built in
# the calling project's <build>/vesko as add_subdirectory() of the tree would
# be: vesko_add_program, the program executables in <build>/bin, and with
# clang and lld the images of the project's programs in <build>/image/bin.
get_filename_component(vesko_package_source ${CMAKE_CURRENT_LIST_DIR}/../../../share/vesko/source ABSOLUTE)
if(NOT TARGET vesko_runtime)
  add_subdirectory(${vesko_package_source} ${CMAKE_BINARY_DIR}/vesko)
endif()
set(Vesko_FOUND TRUE)
