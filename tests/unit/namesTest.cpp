#include <gtest/gtest.h>

#include <string>

#include "output/names.h"

TEST(VrmlName, CleansNamesIntoVrmlNames) {
    struct Case {
        std::string name, expected;
    };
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
        EXPECT_EQ(vrmlName(name, "camera_"), "");
    }
}

TEST(VrmlName, PrefixStandsBeforeTheCleanedName) {
    // The prefix already keeps the name from beginning with a digit.
    EXPECT_EQ(vrmlName("1", "camera_"), "camera_1");
    EXPECT_EQ(vrmlName("top.view ", "camera_"), "camera_top_view");
    EXPECT_EQ(vrmlName("top", "camera_"), "camera_top");
}
