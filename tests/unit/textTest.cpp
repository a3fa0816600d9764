// ShortText: texts in place up to 11 bytes, in a block of their own
// beyond (a small block up to 252 bytes of text); copies and moves keep
// each text whole.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scene/text.h"

TEST(ShortText, HoldsEveryLengthAcrossTheLimitThroughCopiesAndMoves) {
    EXPECT_TRUE(ShortText{}.empty());
    std::vector<std::string> texts;
    for (std::size_t n : {0u, 1u, 10u, 11u, 12u, 15u, 16u, 100u, 252u, 253u, 1000u}) {
        std::string t;
        for (std::size_t k = 0; k < n; ++k) t += static_cast<char>('a' + k % 26);
        texts.push_back(t);
    }
    texts.push_back(std::string("nul\0inside", 10));
    for (const std::string& t : texts) {
        SCOPED_TRACE(t.size());
        ShortText a;
        a.assign(t);
        EXPECT_EQ(a.view(), t);
        EXPECT_EQ(a.size(), t.size());
        ShortText copied(a);
        ShortText moved(std::move(a));
        EXPECT_EQ(copied.view(), t);
        EXPECT_EQ(moved.view(), t);
        EXPECT_TRUE(a.empty()); // NOLINT: a moved-from text is empty
        // Every text replaced by every other, in place or on the heap.
        for (const std::string& other : texts) {
            ShortText b = moved;
            b.assign(other);
            EXPECT_EQ(b.view(), other);
            b = copied;
            EXPECT_EQ(b.view(), t);
            ShortText c;
            c.assign(other);
            b = std::move(c);
            EXPECT_EQ(b.view(), other);
        }
        const ShortText& same = moved;
        moved = same; // a text assigned to itself stays
        EXPECT_EQ(moved.view(), t);
    }
}
