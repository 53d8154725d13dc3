// The WTF-8 form of Windows names, checked against encodings known from
// the UTF-8 and UTF-16 standards.
#include "wtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Encoding {
  std::u16string wide;
  std::string text;
};

const Encoding kEncodings[] = {
    {u"spiketbl.c", "spiketbl.c"},
    {u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},                 // two-byte sequences
    {u"\u20ac", "\xe2\x82\xac"},                              // three bytes
    {u"\U0001F600", "\xf0\x9f\x98\x80"},                      // a pair, four bytes
    {std::u16string(1, u'\xd800'), "\xed\xa0\x80"},           // a lone high surrogate
    {std::u16string(1, u'\xdfff'), "\xed\xbf\xbf"},           // a lone low surrogate
    {std::u16string{u'\xdbff', u'a'}, "\xed\xaf\xbf" "a"},    // high, then no low
    {std::u16string{u'\xdc00', u'\xd800'}, "\xed\xb0\x80\xed\xa0\x80"},  // low before high
    {u"", ""},
};

TEST(Wtf8Test, EncodesEachFormAndReadsItBack) {
  for (const Encoding& e : kEncodings) {
    char text[64];
    ASSERT_EQ(wtf8_from_utf16(e.wide.data(), e.wide.size(), text, sizeof text),
              static_cast<long>(e.text.size()));
    EXPECT_EQ(std::string(text), e.text);
    char16_t wide[64];
    ASSERT_EQ(utf16_from_wtf8(e.text.c_str(), wide, 64), static_cast<long>(e.wide.size()));
    EXPECT_EQ(std::u16string(wide), e.wide);
  }
}

TEST(Wtf8Test, RefusesWhatIsNotWtf8) {
  const char* const kInvalid[] = {
      "\xc0\x80",                  // an overlong zero
      "\xe0\x80\xaf",              // an overlong slash
      "\xe2\x82",                  // cut short
      "\x80",                      // a continuation byte alone
      "\xf4\x90\x80\x80",          // past U+10FFFF
      "\xf8\x88\x80\x80\x80",      // a five-byte form
      "\xed\xa0\x80\xed\xb0\x80",  // a pair written as two surrogates
  };
  for (const char* text : kInvalid) {
    char16_t wide[16];
    EXPECT_EQ(utf16_from_wtf8(text, wide, 16), -1) << text;
  }
}

TEST(Wtf8Test, RefusesWhatDoesNotFit) {
  char text[4];
  // Three bytes and the zero fit; four and the zero do not.
  EXPECT_EQ(wtf8_from_utf16(u"\u20ac", 1, text, sizeof text), 3);
  EXPECT_EQ(wtf8_from_utf16(u"\U0001F600", 2, text, sizeof text), -1);
  char16_t wide[2];
  EXPECT_EQ(utf16_from_wtf8("a", wide, 2), 1);
  EXPECT_EQ(utf16_from_wtf8("ab", wide, 2), -1);
  EXPECT_EQ(utf16_from_wtf8("\xf0\x9f\x98\x80", wide, 2), -1);
}

}  // namespace
