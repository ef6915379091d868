/*
 * Checks that Format throws EConvertError when an argument's type does not fit its specifier or an
 * argument is missing, and that matching ones give the exact text. Numbers are not converted: an
 * integer is refused for %.2f and for %s.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Format.h"

namespace {

TEST(Format, MismatchedArgumentsRaiseConvertError) {
  EXPECT_THROW(plat::Format("%d", "abc"), plat::EConvertError);
  EXPECT_THROW(plat::Format("%d", std::string("abc")), plat::EConvertError);
  EXPECT_THROW(plat::Format("%s", 42), plat::EConvertError);
  EXPECT_THROW(plat::Format("%d", 2.5), plat::EConvertError);
  EXPECT_THROW(plat::Format("%.2f", 3), plat::EConvertError);
  EXPECT_THROW(plat::Format("%d of %d", 1), plat::EConvertError);
  try {
    plat::Format("%d", "abc");
  } catch (const plat::EConvertError& e) {
    EXPECT_STREQ(e.ClassName(), "EConvertError");
  }
}

TEST(Format, MatchingArgumentsFormat) {
  struct Case {
    std::string got, want;
  };
  // A precision on %d pads with zeros, so 7 becomes 007; %-16s pads on the right.
  const Case cases[] = {
      {plat::Format("Processing image %d of %d...", 3, 10), "Processing image 3 of 10..."},
      {plat::Format("brush_%.3d.png", 7), "brush_007.png"},
      {plat::Format("%s=%d ", "blur", 12), "blur=12 "},
      {plat::Format("    %-16s %6.2f s", "stage", 1.5), "    stage              1.50 s"},
      {plat::Format("Resizing: %d%%", 40), "Resizing: 40%"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
