# cmake -DGROFF=... -DSOURCE_DIR=... -DPICTURE=... -DVERSION=... -DOUTPUT=... -P build_manual.cmake
# Typesets manual.ms (which includes the chapters) into OUTPUT through a temporary file, so a
# failed run never leaves a half-written manual behind. -U lets PDFPIC ask pdfinfo the
# picture's size; -k reads the sources as UTF-8; -t runs the tables through tbl.
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
set(temporary ${OUTPUT}.tmp)
execute_process(
  COMMAND ${GROFF} -ms -t -k -U -Tpdf -dpicture=${PICTURE} -dversion=${VERSION} manual.ms
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_FILE ${temporary}
  ERROR_VARIABLE messages
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT messages STREQUAL "")
  file(REMOVE ${temporary})
  message(FATAL_ERROR "groff failed (${result}) on docs/manual/manual.ms:\n${messages}")
endif()
file(RENAME ${temporary} ${OUTPUT})
