// vidora_pipe_home.cc - the kernel layer's question, where the application's pipes live,
// answered once for every program, module and test that links the layer through link/.
#include "vidora_pipe_home.h"

#include "pipe_home.h"

os2::PipeHome os2::ApplicationPipeHome() {
  return {lumitune::kPipeDirectoryVariable, lumitune::kPipeFolder};
}
