# One sanitizer set per build tree: address+undefined, or thread.
if(KOLVI_SANITIZE STREQUAL "address")
  set(_kolvi_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(KOLVI_SANITIZE STREQUAL "thread")
  set(_kolvi_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT KOLVI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KOLVI_SANITIZE must be empty, 'address' or 'thread', not '${KOLVI_SANITIZE}'")
endif()
if(_kolvi_san)
  add_compile_options(${_kolvi_san})
  add_link_options(${_kolvi_san})
  # The sanitizers add a block of data with pointers to every checked spot, and
  # each pointer was one relocation entry of 24 bytes: packed (glibc 2.36) they
  # take almost nothing, and the debug data is kept compressed, which together
  # halve every test program on disk. Debuggers and the sanitizers' own stack
  # traces read both.
  add_link_options(-Wl,-z,pack-relative-relocs -Wl,--compress-debug-sections=zlib)
endif()
