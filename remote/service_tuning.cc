// service_tuning.cc - planning from the files, keeping what was taken, and the tuning thread.
#include "service_tuning.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace fmremote {

void ServiceFiles::ReloadState(std::ostream& err) {
  StateOutcome state = ReadState(files.paths.state);
  if (!state.warning.empty() && state.warning != stateWarning) err << who << ": " << state.warning << "\n";
  stateWarning = state.warning;
  files.current = state.tuning;
}

bool ServiceFiles::ReloadStations(std::string* error) {
  StationsOutcome stations = LoadStations(files.paths.stations);
  if (!stations.list) {
    *error = stations.error;
    return false;
  }
  files.stations = std::move(*stations.list);
  return true;
}

ServicePlan PlanFromFiles(ServiceFiles& held, ChangeRequest request, std::ostream& err) {
  std::string error;
  if (!held.ReloadStations(&error)) return {std::nullopt, error};
  held.ReloadState(err);
  const RemoteFiles& files = held.files;
  if (!files.current && request.change == Change::Mute) return {};  // nothing plays: nothing to pause
  if (!files.current && request.change == Change::Toggle) request.change = Change::Play;
  PlanOutcome plan = PlanChange(request, files.current, files.stations, files.StationsName());
  return {plan.target, plan.error};
}

void KeepTaken(ServiceFiles& held, const Tuning& taken, const std::string& what,
               std::ostream& err) {
  std::string described = DescribeWithStation(taken, held.files.stations);
  std::string error;
  if (!WriteState(held.files.paths.state, taken, &error))
    err << held.who << ": the module took " << described << ", but it could not be kept: "
        << error << "\n";
  held.files.current = taken;
  err << held.who << ": " << what << ": tuned to " << described << "\n";
}

TuningWorker::TuningWorker() : doneFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TuningWorker::~TuningWorker() {
  if (thread_.joinable()) thread_.join();
}

void TuningWorker::Start(const Tuning& target, double timeoutSeconds) {
  running_ = true;
  target_ = target;
  thread_ = std::thread([this, target, timeoutSeconds] {
    outcome_ = SendTuning(target, timeoutSeconds);
    uint64_t one = 1;
    while (::write(doneFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  });
}

LinkOutcome TuningWorker::Finish() {
  uint64_t count = 0;
  while (::read(doneFd_.get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
  thread_.join();
  running_ = false;
  return outcome_;
}

}  // namespace fmremote
