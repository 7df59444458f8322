/*
 * Checks the parameter store by itself: integer ids become decimal text keys, values convert to
 * int on reading, and writes set a modified flag that the caller clears.
 */
#include "CParamManager.h"

#include <gtest/gtest.h>

namespace {

TEST(ParamManager, StoresUnderDecimalKeys)
{
    CParamManager pm;
    EXPECT_EQ(pm.parameter(3000), 0);
    EXPECT_FALSE(pm.isModified());
    pm.setParameter(3000, 60);
    pm.setParameter(3000, 61);
    EXPECT_EQ(pm.parameter(3000), 61);
    EXPECT_TRUE(pm.isModified());
    const QVariantMap map = pm.parameterMap();
    // The second write to 3000 replaced the first.
    ASSERT_EQ(map.size(), 1);
    EXPECT_EQ(map.firstKey(), QStringLiteral("3000"));
    EXPECT_EQ(map.first().toInt(), 61);
}

TEST(ParamManager, ValuesReadBackFromTextConvert)
{
    CParamManager pm;
    // Text "64" reads as 64; "abc" and a nested map can't become a number and read as 0.
    pm.setParameterMap(QVariantMap{{"12", QString("64")}, {"13", QString("abc")}, {"14", QVariantMap()}});
    EXPECT_TRUE(pm.isModified());
    EXPECT_EQ(pm.parameter(12), 64);
    EXPECT_EQ(pm.parameter(13), 0);
    EXPECT_EQ(pm.parameter(14), 0);
    pm.setModified(false);
    EXPECT_FALSE(pm.isModified());
}

} // namespace
