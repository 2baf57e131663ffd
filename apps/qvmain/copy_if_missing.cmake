# cmake -DSRC=... -DDST=... -P copy_if_missing.cmake: copies SRC to DST unless DST exists (a user's file).
if(NOT EXISTS "${DST}")
    get_filename_component(dir "${DST}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${SRC}" "${DST}")
endif()
