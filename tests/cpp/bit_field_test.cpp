/*
 * Tests the register model's bit fields: a field tree in which children are views on bit ranges of
 * their parent's value, with symbolic and text forms, binary strings, byte forms, a tabular
 * display and deep copies. Most tests build an 8-bit field from splitByte and check how a write
 * through any node shows up in the others. Failing calls are checked to throw ValueError or
 * KeyError and, where tested, to leave the value and the children unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/errors.h"
#include "register_model/bit_field.h"

using namespace valdane;

namespace {

// An 8-bit field X holding HI at bits 4..7 and LO at bits 0..3, so 0xA3 reads as HI 0xA and LO
// 0x3.
BitFieldPtr splitByte() {
    auto x = BitField::create("X", 8);
    x->addChild(BitField::create("HI", 4, 4));
    x->addChild(BitField::create("LO", 4, 0));
    return x;
}

// Runs f and returns the message of an exception of type E, or "<no error>" if none is thrown;
// exceptions of other types propagate to the test.
template <class E, class F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

TEST(BitField, ChildValuesLiveInTheParent) {
    auto x = splitByte();
    EXPECT_EQ(x->value(), 0u);
    // HI starts at bit 4, so writing 5 sets the parent to 5 << 4 = 0x50.
    x->child("HI")->setValue(5);
    EXPECT_EQ(x->value(), 0x50u);
    x->setValue(0xA3);
    EXPECT_EQ(x->child("HI")->value(), 10u);
    EXPECT_EQ(x->child("LO")->value(), 3u);
}

TEST(BitField, RangeDependsOnLengthOnlyAndFailuresChangeNothing) {
    auto x = splitByte();
    x->setValue(0x0F);
    x->child("HI")->setValue(15);
    EXPECT_EQ(x->value(), 0xFFu);
    // HI is 4 bits wide, so 15 is its largest value even though the parent could hold more.
    EXPECT_EQ(errorText<ValueError>([&] { x->child("HI")->setValue(16); }), kExceedsLength);
    EXPECT_EQ(x->value(), 0xFFu);
    // Bits 5..8 run past the parent's 8 bits, so this LO is refused and the LO at position 0 is
    // kept.
    EXPECT_EQ(errorText<ValueError>([&] { x->addChild(BitField::create("LO", 4, 5)); }),
              "Bitfield 'LO' is out of bounds.");
    EXPECT_EQ(x->children().size(), 2u);
    EXPECT_EQ(x->child("LO")->position(), 0u);
}

TEST(BitField, ReplacingAChildKeepsItsPlaceAndCyclesAreRefused) {
    auto x = splitByte();
    // A child with an existing name replaces the old one at its index rather than being appended.
    x->addChild(BitField::create("HI", 2, 6));
    ASSERT_EQ(x->children().size(), 2u);
    EXPECT_EQ(x->children()[0].first, "HI");
    EXPECT_EQ(x->children()[0].second->length(), 2u);
    EXPECT_THROW(x->addChild(x), ValueError);
    auto lo = x->child("LO");
    EXPECT_THROW(lo->addChild(x), ValueError);
}

TEST(BitField, TreesStopAtTheirDepthLimitFromEitherEnd) {
    // A chain as deep as allowed works end to end; one level more is refused, whether the new
    // level goes below the deepest field or above the root.
    std::vector<BitFieldPtr> chain{BitField::create("L0", 8)};
    while (chain.size() < BitField::kMaxDepth) {
        chain.push_back(BitField::create("L" + std::to_string(chain.size()), 8));
        // Each new level hangs below the previous one, covering the same 8 bits, so a write at the
        // deepest level reaches the root.
        chain[chain.size() - 2]->addChild(chain.back());
    }
    chain.back()->setValue(0x5a);
    EXPECT_EQ(chain.front()->value(), 0x5au);
    EXPECT_THROW(chain.back()->addChild(BitField::create("deeper", 8)), ValueError);
    auto above = BitField::create("above", 8);
    EXPECT_THROW(above->addChild(chain.front()), ValueError);
    // The refused add above the root must not attach the root to the new parent.
    EXPECT_EQ(chain.front()->parent(), nullptr);
    EXPECT_EQ(chain.front()->deepCopy()->value(), 0x5au);
}

TEST(BitField, FieldOutlivingItsParentStaysUsable) {
    BitFieldPtr hi;
    {
        auto x = splitByte();
        x->setValue(0x70);
        hi = x->child("HI");
    }
    EXPECT_NO_THROW(hi->value());
    EXPECT_NO_THROW(hi->setValue(3));
    EXPECT_EQ(hi->value(), 3u);
}

TEST(BitField, SymbolsAndTextForms) {
    Cipher codes{{0, "OK"}, {1, "XE"}, {15, "VSE"}};
    auto f = BitField::create("E", 4, 0, codes);
    EXPECT_EQ(f->text(), "OK");
    f->setSymbol("VSE");
    EXPECT_EQ(f->value(), 15u);
    EXPECT_EQ(errorText<ValueError>([&] { f->setSymbol("vse"); }), "vse is an unknown symbol.");
    EXPECT_EQ(f->value(), 15u);
    f->setValue(7);
    // 7 has no entry in codes, so the text falls back to "Undefined".
    EXPECT_EQ(f->text(), "Undefined");
    EXPECT_THROW(f->cipher(), KeyError);

    auto plain = BitField::create("P", 4);
    EXPECT_EQ(errorText<ValueError>([&] { plain->setSymbol("OK"); }), "OK is an unknown symbol.");
    EXPECT_FALSE(plain->cipher().has_value());
    EXPECT_EQ(plain->text(), "");
    auto flag = BitField::create("F", 1);
    // A 1-bit field without codes reads as False or True.
    EXPECT_EQ(flag->text(), "False");
    flag->setValue(1);
    EXPECT_EQ(flag->text(), "True");
}

TEST(BitField, BinaryStrings) {
    struct Case { std::uint64_t value; unsigned width; std::optional<unsigned> cluster; const char* expected; };
    const Case cases[] = {
        {5, 3, {}, "101"}, {0x5A, 8, 4, "0101.1010"}, {5, 6, 4, "0000.0101"},
        {0xFF, 4, {}, "1111"}, {0, 1, {}, "0"}, {0x123, 12, 4, "0001.0010.0011"},
    };
    for (const auto& c : cases) EXPECT_EQ(binaryString(c.value, c.width, c.cluster), c.expected) << c.value;
}

TEST(BitField, ByteForms) {
    auto f = BitField::create("F", 12);
    f->setValue(0xABC);
    // 12 bits take two bytes, most significant first: 0xABC becomes 0x0A 0xBC.
    EXPECT_EQ(f->toBytes(), std::string("\x0A\xBC", 2));
    f->setValue(0);
    f->fromBytes(std::string("\x0A\xBC", 2));
    EXPECT_EQ(f->value(), 0xABCu);
    auto g = BitField::create("G", 16);
    g->fromBytes(std::string("\xC8\xC8", 2));
    EXPECT_EQ(g->value(), 0xC8C8u);
    EXPECT_EQ(g->toBytes(), std::string("\xC8\xC8", 2));
    // Three bytes do not fit 16 bits; the value stays 0xC8C8.
    EXPECT_THROW(g->fromBytes(std::string("\x01\x00\x00", 3)), ValueError);
    EXPECT_EQ(g->value(), 0xC8C8u);
    g->fromBytes("");
    EXPECT_EQ(g->value(), 0u);
}

TEST(BitField, DisplayFormAlignsChildrenUnderTheirBits) {
    auto x = splitByte();
    x->setValue(0xA3);
    // Each child's bits sit under their columns in the parent's bit string, followed by the name
    // and the hex value.
    EXPECT_EQ(x->display(), "10100011 X  0xa3 \n1010     HI  0xa \n    0011 LO  0x3 ");
}

TEST(BitField, DeepCopyIsIndependent) {
    auto x = splitByte();
    x->setValue(0x12);
    auto c = x->deepCopy();
    EXPECT_EQ(c->value(), 0x12u);
    EXPECT_EQ(c->child("HI")->value(), 1u);
    c->child("LO")->setValue(9);
    // LO is the low nibble, so 9 in the copy gives 0x19 while the original keeps 0x12.
    EXPECT_EQ(c->value(), 0x19u);
    EXPECT_EQ(x->value(), 0x12u);
    EXPECT_EQ(c->parent(), nullptr);
}
