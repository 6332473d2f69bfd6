// own_place.h - where the host's own installed files are: beside the folder that holds its
// executable (bin/), in the build tree as under an install prefix.
#pragma once

#include <string>

namespace vhost {

// The host's executable as the kernel knows it, or empty with the reason in `error` (`what`
// goes before it: "--window", "--plugin").
std::string OwnExecutable(const char* what, std::string& error);

// `place` under the folder above the executable's: ("/usr/bin/vidora-host", "lib/vidora") is
// "/usr/lib/vidora"; ("/bin/vidora-host", "lib/vidora") is "/lib/vidora".
std::string BesideOwnFolder(const std::string& executable, const std::string& place);

// Where a module given to --plugin is: a path with a '/' as given; a bare name ("fmbridge.so",
// "fmbridge") the file of that name in the current directory when there is one, else the
// installed module in lib/vidora/ beside the host's bin/, NAME or else NAME.so. Empty, with
// `error` naming the places looked in, when a bare name is in none of them.
std::string ModulePath(const std::string& given, const std::string& executable, std::string& error);

}  // namespace vhost
