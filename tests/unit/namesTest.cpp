/*
 * Checks text clean-up functions against literal inputs and expected outputs. vrmlName, plainName
 * and utf8Text are called with no setup, and their results depend on the arguments alone.
 * UniqueNames keeps state: take compares each request with the names handed out before it, so the
 * calls in its test cannot be reordered.
 */
#include <gtest/gtest.h>

#include <string>

#include "output/names.h"

TEST(VrmlName, CleansNamesIntoVrmlNames) {
    struct Case {
        std::string name, expected;
    };
    // Blanks at the end are dropped, while a blank elsewhere turns into an underscore. ".5" gives
    // "_5" with no second underscore, since the replaced dot already stands before the digit. The
    // NUL case passes its length, 5, because a plain literal would end at the NUL.
    for (const Case& c : {
             Case{"wheel", "wheel"},
             Case{"camera_1", "camera_1"},
             Case{"left-arm_2", "left-arm_2"},
             Case{"robot.arm", "robot_arm"},
             Case{"1", "_1"},
             Case{"9lives", "_9lives"},
             Case{"arm ", "arm"},
             Case{"arm \t\n", "arm"},
             Case{"left wheel", "left_wheel"},
             Case{" lead", "_lead"},
             Case{"a\"b'c\\d{e}f+g.h#i,j[k]l", "a_b_c_d_e_f_g_h_i_j_k_l"},
             Case{"tab\there", "tab_here"},
             Case{std::string("nul\0x", 5), "nul_x"},
             Case{"del\x7f", "del_"},
             Case{"caf\xc3\xa9", "caf__"},
             Case{".5", "_5"},
             // Readers refuse parentheses and the bar in a name.
             Case{"door(1)", "door_1_"},
             Case{"a|b", "a_b"},
             Case{"(x)|(y)", "_x___y_"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vrmlName(c.name), c.expected);
    }
}

TEST(VrmlName, GivesNoNameForUnnamedOrBlankNames) {
    for (const char* name : {"No Name", "no name", "NO NAME", "nO nAmE", "", " ", "\t\n "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vrmlName(name), "");
        // The prefix is not added to an empty result, so a caller can still tell an unnamed thing
        // by the empty string.
        EXPECT_EQ(vrmlName(name, "camera_"), "");
    }
}

TEST(VrmlName, PrefixStandsBeforeTheCleanedName) {
    // The prefix already keeps the name from beginning with a digit.
    EXPECT_EQ(vrmlName("1", "camera_"), "camera_1");
    EXPECT_EQ(vrmlName("top.view ", "camera_"), "camera_top_view");
    EXPECT_EQ(vrmlName("top", "camera_"), "camera_top");
}

TEST(Utf8Text, KeepsUtf8AndReadsAnythingElseAsLatin1) {
    struct Case {
        std::string name, expected;
    };
    // The text is judged as a whole. In the last case C3 BC is valid UTF-8, but the lone FC after
    // it makes C3 and BC count as two Latin-1 characters too.
    for (const Case& c : {
             Case{"plain", "plain"}, Case{"t\xc3\xbcr", "t\xc3\xbcr"}, // UTF-8 as it is
             Case{"t\xfcr", "t\xc3\xbcr"},                             // Latin-1 u-umlaut
             Case{"\xe2\x82\xac", "\xe2\x82\xac"},                     // a three-byte sequence
             Case{"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},             // a four-byte one
             Case{"\xc0\xaf", "\xc3\x80\xc2\xaf"},                     // overlong: Latin-1
             Case{"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},         // a surrogate: Latin-1
             Case{"\xc3", "\xc3\x83"},                                 // cut short: Latin-1
             Case{"ok\xc3\xbc\xfc", "ok\xc3\x83\xc2\xbc\xc3\xbc"},     // one bad byte: all Latin-1
         }) {
        EXPECT_EQ(utf8Text(c.name), c.expected) << c.name;
    }
}

TEST(PlainName, HoldsLettersDigitsAndUnderscoresOnly) {
    // The hyphen goes too, though vrmlName keeps it.
    EXPECT_EQ(plainName("left-arm$1"), "left_arm_1");
    EXPECT_EQ(plainName("robot.arm"), "robot_arm");
    EXPECT_EQ(plainName("1"), "_1");
    EXPECT_EQ(plainName("side", "camera_"), "camera_side");
    EXPECT_EQ(plainName("No Name"), "");
    EXPECT_EQ(plainName("caf\xc3\xa9"), "caf__");
}

TEST(UniqueNames, RepeatedNamesTakeTheNextFreeSuffixInWriteOrder) {
    UniqueNames names;
    EXPECT_EQ(names.take("a"), "a");
    EXPECT_EQ(names.take("a"), "a_2");
    EXPECT_EQ(names.take("a_3"), "a_3");
    EXPECT_EQ(names.take("a"), "a_4"); // a_3 is taken
    // a_2 was handed out as the second "a", so asking for it by name is already a repeat.
    EXPECT_EQ(names.take("a_2"), "a_2_2");
    // Empty means no name, so it may repeat without a suffix.
    EXPECT_EQ(names.take(""), "");
    EXPECT_EQ(names.take(""), "");
}
