// lirc_main.cc - fmremote-lirc, the program `fmremote lirc` runs: the only one that loads LIRC's
// client library.
#include "lirc_service.h"
#include "service_main.h"

int main(int argc, char** argv) {
  return fmremote::ServiceMain(argc, argv, fmremote::Command::Lirc, "lirc", fmremote::RunLirc);
}
