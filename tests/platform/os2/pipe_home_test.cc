// The OS/2 layer takes where the application's pipes live from the application that links it:
// this test binary is such an application, with a choice of its own, and links nothing above
// the layer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "pipe_home.h"
#include "pipe_place.h"

os2::PipeHome os2::ApplicationPipeHome() { return {"OS2_TEST_PIPE_DIR", "os2-test-pipes"}; }

namespace {

// Sets (or, with nullopt, removes) a variable for the object's life, then puts it back.
class Variable {
 public:
  Variable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~Variable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PipeHome, TheApplicationNamesTheVariableAndTheFolder) {
  const std::string fallback = "/tmp/os2-test-pipes-" + std::to_string(::geteuid());
  struct Case {
    const char* what;
    std::optional<std::string> own, runtime, other;
    std::string chosen;
  };
  const Case cases[] = {
      {"its own variable", "/srv/pipes/", "/run/user/7", std::nullopt, "/srv/pipes"},
      {"the runtime directory", std::nullopt, "/run/user/7", std::nullopt,
       "/run/user/7/os2-test-pipes"},
      {"neither", std::nullopt, std::nullopt, std::nullopt, fallback},
      {"a relative own variable", "pipes", std::nullopt, std::nullopt, fallback},
      {"another application's variable", std::nullopt, std::nullopt, "/elsewhere", fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Variable own("OS2_TEST_PIPE_DIR", c.own);
    Variable runtime("XDG_RUNTIME_DIR", c.runtime);
    Variable other("VIDORA_PIPE_DIR", c.other);
    EXPECT_EQ(os2::ChosenPipeDirectory(), c.chosen);
  }
}

}  // namespace
