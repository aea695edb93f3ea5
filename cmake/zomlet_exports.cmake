# zomlet_link_exports(<executable>)
#
# Links the generated type-support family (zomlet_typesupport) and mbed TLS
# (Debian's static archives, whole) into the executable, and exports exactly
# those from it through a linker version script made at build time: the
# family's names from the type generator, every global symbol the mbed TLS
# archives define (read with nm), and the names in cmake/zomlet_exports.txt.
# The executable exports dynamically what the script leaves global; every
# other symbol of it is local, so nothing else enters its dynamic symbol
# table, whatever standard-library templates its code instantiates.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZOMLET_MBEDTLS_ARCHIVES "")
foreach(lib mbedtls mbedx509 mbedcrypto)
  find_library(ZOMLET_${lib}_ARCHIVE NAMES lib${lib}.a REQUIRED)
  if(NOT TARGET zomlet::${lib})
    add_library(zomlet::${lib} STATIC IMPORTED)
    set_target_properties(zomlet::${lib} PROPERTIES IMPORTED_LOCATION ${ZOMLET_${lib}_ARCHIVE})
  endif()
  list(APPEND ZOMLET_MBEDTLS_ARCHIVES ${ZOMLET_${lib}_ARCHIVE})
endforeach()

function(zomlet_link_exports target)
  set(dynlist ${CMAKE_CURRENT_BINARY_DIR}/${target}.dynlist)
  set(extra ${PROJECT_SOURCE_DIR}/cmake/zomlet_exports.txt)
  # With clang, the sanitizer runtimes are linked into the executable only,
  # and the shared middleware calls into them: they stay exported.
  if(ZOMLET_SANITIZE)
    list(APPEND extra ${PROJECT_SOURCE_DIR}/cmake/zomlet_exports_sanitizer.txt)
  endif()
  set(script ${PROJECT_SOURCE_DIR}/types/gen/gen_dynlist.py)
  add_custom_command(
    OUTPUT ${dynlist}
    COMMAND Python3::Interpreter ${script} ${dynlist} ${CMAKE_NM} ${ZOMLET_FAMILY_SYMBOLS} ${extra}
            -- ${ZOMLET_MBEDTLS_ARCHIVES}
    DEPENDS ${script} ${ZOMLET_FAMILY_SYMBOLS} ${extra} ${ZOMLET_MBEDTLS_ARCHIVES}
    COMMENT "Writing the dynamic symbol list of ${target}"
    VERBATIM)
  add_custom_target(${target}_dynlist DEPENDS ${dynlist})
  add_dependencies(${target}_dynlist zomlet_types_generated)
  add_dependencies(${target} ${target}_dynlist)

  target_link_libraries(${target} PRIVATE zomlet_typesupport
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,zomlet::mbedtls,zomlet::mbedx509,zomlet::mbedcrypto>")
  target_link_options(${target} PRIVATE "LINKER:--export-dynamic" "LINKER:--version-script=${dynlist}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dynlist})
endfunction()
