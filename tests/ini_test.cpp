#include "platform/ini.h"
#include <gtest/gtest.h>
TEST(Ini, Placeholder) { EXPECT_FALSE(corv::IniFile::parse("").value("a","b").has_value()); }
