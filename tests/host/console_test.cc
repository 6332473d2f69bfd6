// The host's printf-style text: whole at every length, on either side of its stack buffer.
#include <gtest/gtest.h>

#include <string>

#include "console.h"

namespace vhost {
namespace {

TEST(Format, TheWholeTextAtEveryLength) {
  for (size_t length : {0u, 1u, 254u, 255u, 256u, 257u, 4000u}) {
    SCOPED_TRACE(length);
    const std::string text(length, 'x');
    EXPECT_EQ(Format("%s", text.c_str()), text);
    // Numbers after the long part: the second pass formats the same arguments again.
    EXPECT_EQ(Format("%s %d.%02d MHz", text.c_str(), 101, 7), text + " 101.07 MHz");
  }
}

}  // namespace
}  // namespace vhost
