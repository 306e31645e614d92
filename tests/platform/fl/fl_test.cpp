/*
 * Checks message identifiers, the catalog text made from them, the exception that carries them,
 * conversion between wide text and UTF-8, and log levels. An identifier pairs a component and an
 * id with typed arguments; the catalog turns the joined key and those arguments into wide text,
 * and the exception's what() gives the same form in narrow text. The tests share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <boost/make_shared.hpp>

#include "fl/except.hpp"
#include "fl/i18n.hpp"
#include "fl/loglevel.hpp"
#include "fl/msgid.hpp"

namespace {

using resource_core::BaseMsgID;
using resource_core::MsgArgs;
using resource_core::MutableBaseMsgID;

TEST(MsgID, HoldsCatalogKeyAndArgumentsAsGiven) {
    BaseMsgID id(resource_core::CoderBuildProcessCatalog, "PWSUnsupportedUnsizedArgInhouse",
                 {std::int64_t{2}, std::string("f"), std::wstring(L"blk")});
    EXPECT_EQ(id.component(), "Coder:buildProcess");
    EXPECT_EQ(id.id(), "PWSUnsupportedUnsizedArgInhouse");
    ASSERT_EQ(id.arguments().size(), 3u);
    EXPECT_EQ(std::get<std::int64_t>(id.arguments()[0]), 2);
    EXPECT_EQ(std::get<std::string>(id.arguments()[1]), "f");
    EXPECT_EQ(std::get<std::wstring>(id.arguments()[2]), L"blk");

    MutableBaseMsgID grown(resource_core::CoderInterpCatalog, "MemoryLimitExceeded");
    EXPECT_TRUE(grown.arguments().empty());
    grown.addArgument(std::string("x"));
    EXPECT_EQ(grown, BaseMsgID("Coder:interp", "MemoryLimitExceeded", {std::string("x")}));
    // Arguments compare by their variant alternative as well as by their text, so a narrow "x" and
    // a wide L"x" make the identifiers unequal.
    EXPECT_FALSE(grown == BaseMsgID("Coder:interp", "MemoryLimitExceeded", {std::wstring(L"x")}));
}

TEST(MsgCatalog, TheStandInAnswersTheKeyWithItsArguments) {
    struct Case {
        const char* key;
        MsgArgs args;
        const wchar_t* text;
    };
    // Arguments are joined with ", " inside parentheses. An empty list leaves the parentheses out,
    // while a list holding one empty string still gives "()". The smallest int64 is written as a
    // subtraction because 9223372036854775808 does not fit a signed 64-bit literal. Narrow
    // arguments are read as UTF-8, so the bytes c3 a9 come out as one wide character.
    const Case cases[] = {
        {"Coder:interp:MemoryLimitExceeded", {}, L"Coder:interp:MemoryLimitExceeded"},
        {"Coder:interp:UnsupportedType", {std::string("int128")}, L"Coder:interp:UnsupportedType(int128)"},
        {"Coder:buildProcess:PWSUnsupportedUnsizedArgInhouse",
         {std::int64_t{1}, std::string("foo"), std::wstring(L"Unknown (check that Code Tracing is enabled)")},
         L"Coder:buildProcess:PWSUnsupportedUnsizedArgInhouse(1, foo, Unknown (check that Code Tracing is "
         L"enabled))"},
        {"Coder:buildProcess:PWSWarnAboutUnsizedArgs",
         {std::wstring(L"2, 3"), std::string("f"), std::wstring(L"blk")},
         L"Coder:buildProcess:PWSWarnAboutUnsizedArgs(2, 3, f, blk)"},
        {"Tessel:Err",
         {std::int64_t{-9223372036854775807 - 1}, std::string("\xc3\xa9")},
         L"Tessel:Err(-9223372036854775808, \u00e9)"},
        {"Coder:interp:Empty", {std::string()}, L"Coder:interp:Empty()"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog(c.key, c.args, true), c.text) << c.key;
        EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog(c.key, c.args, false), c.text) << c.key;
    }
}

TEST(MsgIDException, CarriesItsIdentifierAndSaysItInWhat) {
    auto id = boost::make_shared<const BaseMsgID>("Coder:interp", "DivisionByZero", MsgArgs{std::int64_t{3}});
    try {
        throw fl::except::IMsgIDException(id);
    } catch (const fl::except::IMsgIDException& e) {
        EXPECT_EQ(e.msgID(), id); // the same identifier, shared
        EXPECT_EQ(e.getMsgID().id(), "DivisionByZero");
        EXPECT_STREQ(e.what(), "Coder:interp:DivisionByZero(3)");
    }

    // Caught as a standard exception too; a copy shares the identifier.
    try {
        throw fl::except::IMsgIDException(BaseMsgID("Coder:interp", "Overflow"));
    } catch (const std::exception& e) {
        auto* msgIdError = dynamic_cast<const fl::except::IMsgIDException*>(&e);
        ASSERT_NE(msgIdError, nullptr);
        fl::except::IMsgIDException copy(*msgIdError);
        EXPECT_EQ(copy.msgID(), msgIdError->msgID());
        EXPECT_STREQ(e.what(), "Coder:interp:Overflow");
    }

    // A null pointer is accepted: getMsgID() still returns an identifier, with an empty id, and
    // what() is left with just the separator.
    fl::except::IMsgIDException fromNull{boost::shared_ptr<const BaseMsgID>()};
    EXPECT_EQ(fromNull.getMsgID().id(), "");
    EXPECT_STREQ(fromNull.what(), ":");
}

TEST(I18n, NarrowsToUtf8AndBack) {
    struct Case {
        std::wstring wide;
        std::string narrow;
    };
    // The last row passes a length of 3, since a string built from the bare literal would end at
    // the embedded zero.
    const Case cases[] = {
        {L"", ""},
        {L"plain", "plain"},
        {L"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {L"\u20ac", "\xe2\x82\xac"},
        {L"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fl::i18n::narrow(c.wide), c.narrow);
        EXPECT_EQ(fl::i18n::widen(c.narrow), c.wide);
    }
}

TEST(I18n, WhatCannotBeConvertedBecomesAQuestionMark) {
    // 0xD800 is a lone surrogate and 0x110000 lies one past the last Unicode code point. The
    // second needs a 32-bit wchar_t, hence the size check.
    EXPECT_EQ(fl::i18n::narrow(std::wstring(1, static_cast<wchar_t>(0xD800))), "?");
    if constexpr (sizeof(wchar_t) == 4) {
        EXPECT_EQ(fl::i18n::narrow(std::wstring(1, static_cast<wchar_t>(0x110000))), "?");
    }
    // The literal is split because a hex escape takes in every hex digit after it, so the b would
    // become part of the escape. The bad byte gives one '?' and decoding goes on with b.
    EXPECT_EQ(fl::i18n::widen("a\xff"
                              "b"),
              L"a?b");
    EXPECT_EQ(fl::i18n::widen("\xc3"), L"?");           // truncated
    EXPECT_EQ(fl::i18n::widen("\xc0\xaf"), L"??");      // overlong '/'
    EXPECT_EQ(fl::i18n::widen("\xed\xa0\x80"), L"???"); // encoded surrogate
}

TEST(I18n, WideTextGoesOntoANarrowStream) {
    using fl::operator<<;
    std::ostringstream out;
    out << std::wstring(L"x\u00e9") << '|' << L"lit" << '|' << static_cast<const wchar_t*>(nullptr) << '|';
    EXPECT_EQ(out.str(), "x\xc3\xa9|lit||");
}

TEST(LogLevel, HigherLevelsReportMore) {
    using Orrindale::System::Level;
    EXPECT_EQ(static_cast<int>(Level::Info), 192);
    // The first argument is the level of the message and the second the threshold. A Silent
    // message is not reported even at Trace, and a Silent threshold holds back even Fatal.
    EXPECT_TRUE(isReported(Level::Error, Level::Info));
    EXPECT_TRUE(isReported(Level::Info, Level::Info));
    EXPECT_FALSE(isReported(Level::Debug, Level::Info));
    EXPECT_FALSE(isReported(Level::Silent, Level::Trace));
    EXPECT_FALSE(isReported(Level::Fatal, Level::Silent));
    EXPECT_STREQ(levelName(Level::Info), "info");
    // A number between the named levels still gets a name: 200, a little above Info at 192, is
    // called info.
    EXPECT_STREQ(levelName(static_cast<Level>(200)), "info");
    EXPECT_STREQ(levelName(static_cast<Level>(10)), "silent");
}

} // namespace
