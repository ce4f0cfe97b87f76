# The program is built from rooms: one folder a subject, one static library
# each (qv_<room>), and each room sees only its own headers and those of the
# rooms it builds on. The view of a room is a folder holding a link named
# after the room, so that "<room>/header.h" resolves there and nowhere else;
# a room's view reaches the rooms below through its links. An include of a
# room above, or beside, fails to compile.
#
#   quorvane_room(NAME [DEPENDS lib...] [PRIVATE_DEPENDS lib...] [EXCLUDE file...])
#
# Every header of the room is also compiled on its own in the room's view,
# so that a header-only room is held to the same order.
function(quorvane_room room)
  cmake_parse_arguments(ROOM "" "" "DEPENDS;PRIVATE_DEPENDS;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(excluded ${ROOM_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()

  set(view ${PROJECT_BINARY_DIR}/rooms/${room})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${dir} ${view}/${room} SYMBOLIC)

  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  set(check "// Every header of ${room}/, each compiled in the room's view.\n")
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    string(APPEND check "#include \"${room}/${name}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${view}/headers_of_${room}.cpp CONTENT "${check}")

  add_library(qv_${room} STATIC ${sources} ${view}/headers_of_${room}.cpp)
  target_include_directories(qv_${room} PUBLIC ${view})
  target_link_libraries(qv_${room} PUBLIC ${ROOM_DEPENDS} PRIVATE ${ROOM_PRIVATE_DEPENDS})
endfunction()
