# Copies SOURCE to TARGET when TARGET does not exist yet, readable by the owner only.
if(EXISTS "${TARGET}")
  return()
endif()
file(COPY_FILE "${SOURCE}" "${TARGET}.new")
file(CHMOD "${TARGET}.new" PERMISSIONS OWNER_READ OWNER_WRITE)
file(RENAME "${TARGET}.new" "${TARGET}")
