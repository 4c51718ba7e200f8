# Warnings for the project's own targets. Third-party headers come in through
# imported targets as system includes, so they stay quiet.
add_library(kolvi_warnings INTERFACE)
target_compile_options(kolvi_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wimplicit-fallthrough -Wmissing-declarations -Wformat=2)
if(KOLVI_WERROR)
  target_compile_options(kolvi_warnings INTERFACE -Werror)
endif()
