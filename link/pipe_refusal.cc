// The refusals of the pipe, in words.
#include "pipe_refusal.h"

#include "pipe_place.h"

namespace lumitune {
namespace {

// Shared by both functions below, so a refused directory reads the same whichever of them reports
// it.
std::string DirectoryText(const std::string& directory, const std::string& reason) {
  return "pipe directory " + directory + " refused: " + reason;
}

}  // namespace

std::string DirectoryRefusalText() {
  std::string directory, reason;
  if (PipeDirectoryRefusal(&directory, &reason) == NO_ERROR) return {};
  return DirectoryText(directory, reason);
}

std::string PipeRefusalText(PCSZ name) {
  std::string place, reason;
  APIRET why = PipeRefusal(name, &place, &reason);
  if (why == NO_ERROR) return {};
  // This code alone means the socket's own place is at fault; with all others, `place` is worded
  // as the directory.
  if (why == ERROR_BAD_PIPE) return "pipe socket " + place + " cannot be made: " + reason;
  return DirectoryText(place, reason);
}

}  // namespace lumitune
