# corvalen_module(<name> [QT <Qt targets>...] [PRIVATE_QT <Qt targets>...] [USES <modules>...])
#
# One module of the program: the library corvalen_<name> built from src/<name>/. A module sees
# its own headers and those of the modules it uses (and what they use), nothing else: its include
# root is a folder of the build tree that links in only those source folders. An include of a
# module above ("console/..." from link/) is then a missing file and fails the build.
# A Qt library under PRIVATE_QT is the module's alone: the modules that use it link it but do not
# see its headers (the record keeps Qt SQL to itself, so no other module can reach the journal's
# tables).
#
# The modules, lowest first: common; xls, sim, widgets; link; run; console, record; report, feed; app.
function(corvalen_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "QT;PRIVATE_QT;USES")
  set(visible ${name})
  foreach(used IN LISTS arg_USES)
    get_property(used_visible GLOBAL PROPERTY CORVALEN_MODULE_${used}_VISIBLE)
    if(NOT used_visible)
      message(FATAL_ERROR "module ${name} uses ${used}, which is not defined before it")
    endif()
    list(APPEND visible ${used_visible})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY CORVALEN_MODULE_${name}_VISIBLE ${visible})

  set(root ${PROJECT_BINARY_DIR}/module-includes/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(module IN LISTS visible)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${module} ${root}/${module} RESULT linked SYMBOLIC)
    if(NOT linked EQUAL 0)
      # Windows makes symbolic links only in developer mode or for an administrator. The module
      # then sees the whole source tree: it builds, but the boundary is checked only where links
      # can be made (CI, Linux).
      message(WARNING "module ${name}: cannot link ${module} into its include folder (${linked}); "
                      "building without the module boundary check")
      set(root ${PROJECT_SOURCE_DIR}/src)
      break()
    endif()
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp
                                      ${PROJECT_SOURCE_DIR}/src/${name}/*.h)
  list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/src/${name}/main.cpp)
  set(target corvalen_${name})
  add_library(${target} STATIC ${sources})
  # A module's files share most of their headers (Qt's above all): built as one translation unit
  # they take a fraction of the time.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  target_include_directories(${target} PUBLIC ${root})
  set(used_targets ${arg_USES})
  list(TRANSFORM used_targets PREPEND corvalen_)
  target_link_libraries(${target} PUBLIC ${used_targets} ${arg_QT})
  if(arg_PRIVATE_QT)
    target_link_libraries(${target} PRIVATE ${arg_PRIVATE_QT})
  endif()
endfunction()
