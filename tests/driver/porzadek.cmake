# The driver folder's pieces include only pieces below them (cmake/CheckOrder.cmake);
# the second test proves on a sample of two pieces that a reach upwards is caught.
get_property(order GLOBAL PROPERTY MORVIDT_DRIVER_ORDER)
string(REPLACE ";" "," order "${order}")
add_test(NAME driver_order COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DFOLDER=driver
                                   "-DORDER=${order}" -P ${PROJECT_SOURCE_DIR}/cmake/CheckOrder.cmake)
add_test(NAME driver_order_catch_a_reach
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR}/porzadek -DFOLDER=driver -DORDER=dol,gora
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckOrder.cmake)
set_tests_properties(driver_order_catch_a_reach PROPERTIES
  PASS_REGULAR_EXPRESSION "driver/dol.h: includes \"driver/gora.h\", above dol")
set_tests_properties(driver_order driver_order_catch_a_reach PROPERTIES LABELS sources)
