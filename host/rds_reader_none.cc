// A build without libv4l2rds (its i386 package missing, say): the radio's RDS is not read.
#include "console.h"
#include "rds_reader.h"

namespace vhost {

std::unique_ptr<RdsReader> RdsReader::Open(const std::string& path, std::string& error) {
  error.clear();
  PrintNote("vidora-host: built without libv4l2rds: the RDS of " + path + " is not read");
  return nullptr;
}

RdsReader::~RdsReader() = default;

void RdsReader::Attach(EventLoop&, TunerPublisher&) {}

}  // namespace vhost
