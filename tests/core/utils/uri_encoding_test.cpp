#include "core/utils/uri_encoding.h"

#include <gtest/gtest.h>

TEST(UriEncoding, EncodesEverythingButTheUnreservedSet)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
        {"https://x.org/a?b=1&c=2", "https%3A%2F%2Fx.org%2Fa%3Fb%3D1%26c%3D2"},
        {"{z}/{x}/{y}", "%7Bz%7D%2F%7Bx%7D%2F%7By%7D"},
        {"a b+c", "a%20b%2Bc"},
        {"°C", "%C2%B0C"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const QString in = QString::fromUtf8(c.in);
        EXPECT_EQ(UriEncoding::encodeComponent(in).toStdString(), c.out) << c.in;
        EXPECT_EQ(UriEncoding::decodeComponent(UriEncoding::encodeComponent(in)), in) << c.in;
    }
}

TEST(UriEncoding, DecodeLeavesMalformedEscapesAlone)
{
    EXPECT_EQ(UriEncoding::decodeComponent(QStringLiteral("100%")), QStringLiteral("100%"));
    EXPECT_EQ(UriEncoding::decodeComponent(QStringLiteral("%zz%4")), QStringLiteral("%zz%4"));
    EXPECT_EQ(UriEncoding::decodeComponent(QStringLiteral("a+b")), QStringLiteral("a+b"));
}
