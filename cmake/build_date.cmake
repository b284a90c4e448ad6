# tv_build_date(<var>): the build date (YYYY-MM-DD, UTC) that the program
# shows. Reproducible: SOURCE_DATE_EPOCH when the environment sets it (as
# Debian's package builds do), otherwise the committer date of the source
# tree's last commit, read when the build is configured; the day of the
# configure run only for a tree that is not a git checkout.
function(tv_build_date var)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    # string(TIMESTAMP) reads SOURCE_DATE_EPOCH itself.
    string(TIMESTAMP date "%Y-%m-%d" UTC)
  else()
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env TZ=UTC git log -1 --format=%cd --date=format-local:%Y-%m-%d
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE failed)
    if(failed OR NOT date MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
      string(TIMESTAMP date "%Y-%m-%d" UTC)
    endif()
  endif()
  set(${var} ${date} PARENT_SCOPE)
endfunction()
