# cmake --install <build> [--prefix DIR]: this system as a package for
# find_package(Vesko) in a project of one's own. The package is the source
# of the firmware, the board model and the simulator with this folder's
# helpers and the cross toolchain file; find_package builds it inside the
# calling project, as add_subdirectory() of this tree does, so the project
# gets vesko_add_program, its host executables and (through the image build)
# its programs' images. The tests are not part of it.
set(vesko_package_source share/vesko/source)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt DESTINATION ${vesko_package_source})
foreach(dir board oled regs runtime image iss sim web programs cmake)
  install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/../${dir} DESTINATION ${vesko_package_source}
          PATTERN ".*" EXCLUDE)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/VeskoConfig.cmake DESTINATION lib/cmake/Vesko)
