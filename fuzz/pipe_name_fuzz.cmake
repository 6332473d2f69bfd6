# Pipe names need only the kernel layer.
add_fuzzer(pipe_name_fuzz SOURCES pipe_name_fuzz.cc LIBS os2)
