# uninst-log, the log writer, for both builds (Windows and native): its sources, and the tables
# that make_tables.py generates at build time from tools/translations and Python's code pages.
file(GLOB log_writer_translations CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/translations/*.txt)
set(log_writer_tables ${CMAKE_CURRENT_BINARY_DIR}/generated/log_writer_tables.cpp)
add_custom_command(OUTPUT ${log_writer_tables}
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/writer/make_tables.py ${CMAKE_SOURCE_DIR}/tools/translations
          ${log_writer_tables}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/writer/make_tables.py ${log_writer_translations}
  VERBATIM)
add_executable(uninst-log
  ${CMAKE_SOURCE_DIR}/tools/log_writer.cpp
  ${CMAKE_SOURCE_DIR}/tools/writer/encoding.cpp
  ${CMAKE_SOURCE_DIR}/tools/writer/log_builder.cpp
  ${CMAKE_SOURCE_DIR}/tools/writer/log_fields.cpp
  ${CMAKE_SOURCE_DIR}/tools/writer/registry_file.cpp
  ${CMAKE_SOURCE_DIR}/tools/writer/staging.cpp
  ${log_writer_tables})
target_include_directories(uninst-log PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(uninst-log PRIVATE -Wall -Wextra)
set_target_properties(uninst-log PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
