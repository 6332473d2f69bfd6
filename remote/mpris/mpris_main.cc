// mpris_main.cc - fmremote-mpris, the program `fmremote mpris` runs: the only one that loads
// the session bus's library.
#include "mpris_service.h"
#include "service_main.h"

int main(int argc, char** argv) {
  return fmremote::ServiceMain(argc, argv, fmremote::Command::Mpris, "mpris", fmremote::RunMpris);
}
