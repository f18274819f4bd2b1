/*
 * Checks the register catalogue against a golden text and the Register type built on it. A
 * Register joins an 8-bit address and 16-bit data into one 24-bit value, sent least significant
 * byte first. Its fields, symbols and name come from the catalogue entry for its address. Accessor
 * names like fieldMrdy resolve only against the register's own fields, and KeyError names the
 * missing field.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <set>
#include <sstream>

#include "base/errors.h"
#include "register_model/catalogue.h"
#include "register_model/register.h"

using namespace valdane;

// The catalogue is what scripts name: the register names, their constants and their fields'
// accessors. It is kept as a golden file, one line per register and per field, reviewed when it
// changes (VALDANE_UPDATE_GOLDEN=1 writes it anew).
std::string catalogueText() {
    std::ostringstream text;
    for (const auto& spec : catalogue()) {
        // std::dec is restored at once; otherwise the stream stays in hex and field positions
        // would print in hex.
        text << "0x" << std::hex << std::setw(2) << std::setfill('0') << int(spec.address) << std::dec << " \""
             << spec.name << "\" " << constantName(spec) << "\n";
        for (const auto& f : spec.fields) {
            // "symbols" marks fields that carry a symbol table, since they read as text rather
            // than a number.
            text << "    " << f.name << " bits " << f.position << "+" << f.length << " " << accessorName(f.name)
                 << (f.cipher ? " symbols" : "") << "\n";
        }
    }
    text << "accessors:";
    for (const std::string& name : accessorNames()) text << " " << name;
    text << "\n";
    return text.str();
}

TEST(Catalogue, IsTheGoldenOneAndItsFieldsFitTheirRegisters) {
    const std::string path = std::string(VALDANE_TEST_GOLDEN_DIR) + "/register_catalogue.txt";
    const std::string shown = catalogueText();
    // With the variable set, the file is rewritten just before it is read, so the comparison then
    // always passes.
    if (std::getenv("VALDANE_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << shown;
    std::ifstream in(path, std::ios::binary);
    const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(shown, golden) << "the register catalogue differs from " << path;

    std::set<std::string> constants;
    for (const auto& spec : catalogue()) {
        EXPECT_TRUE(constants.insert(constantName(spec)).second) << "two registers named " << constantName(spec);
        // The lookup must return the catalogue entry itself, not a copy.
        EXPECT_EQ(lookupRegister(spec.address), &spec);
        // A field at bits 12+4 just fits: position plus length may reach 16 but not exceed it.
        for (const auto& f : spec.fields) EXPECT_LE(f.position + f.length, 16u) << spec.name << " " << f.name;
    }
    EXPECT_EQ(lookupRegister(0x0C), nullptr);
    // The accessor is "field" followed by each underscore-separated word capitalised.
    EXPECT_EQ(accessorName("CURRENT_BAUD_RATE"), "fieldCurrentBaudRate");
}

TEST(Register, ConstructionAndData) {
    Register r(0x30, 5);
    EXPECT_EQ(r.address(), 48u);
    EXPECT_EQ(r.data(), 5u);
    // 0x30 << 16 | 5 = 0x300005, and the buffer holds it low byte first: 05 00 30.
    EXPECT_EQ(r.root()->value(), 0x300005u);
    EXPECT_EQ(r.buffer(), std::string("\x05\x00\x30", 3));
    EXPECT_EQ(r.name(), "CHANNEL");
    // Negative data wraps into 16 bits: -1 gives 65535, -32768 gives 32768.
    EXPECT_EQ(Register(0x30, -1).data(), 65535u);
    EXPECT_EQ(Register(0x30, -32768).data(), 32768u);
    EXPECT_EQ(Register(0x30).data(), 0u);
    EXPECT_THROW(Register(0x30, 65536), ValueError);
    EXPECT_THROW(Register(256), ValueError);
    Register unknown(12);
    // An address missing from the catalogue is named by its hex and has no fields.
    EXPECT_EQ(unknown.name(), "0xc");
    EXPECT_TRUE(unknown.header().empty());
    EXPECT_EQ(Register(0x64).name(), "WFREQTH2 ");
}

TEST(Register, WorkedExampleTable) {
    Register nop(0x00, 0x0010);
    const std::string expected =
        "000000000000000000010000 Register 0x10 \n"
        "00000000                 NOP       0x0 \n"
        "        0000000000010000 Data     0x10 \n"
        "        00000000         PENDING      0x0     \n"
        "                00       LOCKED       0x0     \n"
        "                   1     MRDY         0x1 True\n"
        "                    0000 ERROR_FIELD  0x0 OK  \n";
    // Data 0x0010 sets only bit 4, the MRDY column, so only MRDY reads 1 (True).
    EXPECT_EQ(nop.text(), expected);
    // Without fields only the whole value (12 << 16 = 0xc0000), address and data rows appear.
    EXPECT_EQ(Register(12).text(),
              "000011000000000000000000 Register 0xc0000 \n"
              "00001100                 0xc          0xc \n"
              "        0000000000000000 Data         0x0 \n");
}

TEST(Register, FieldAccessorsResolveAgainstOwnFields) {
    Register nop(0x00, 0x0010);
    EXPECT_EQ(nop.fieldByAccessor("fieldMrdy")->text(), "True");
    EXPECT_EQ(nop.fieldByAccessor("fieldErrorField")->text(), "OK");
    nop.fieldByAccessor("fieldErrorField")->setSymbol("VSE");
    // VSE fills the low four bits: 0x0010 | 0xF = 0x001F, keeping MRDY. An unknown symbol throws
    // and leaves the data as it was.
    EXPECT_EQ(nop.data(), 0x001Fu);
    EXPECT_THROW(nop.fieldByAccessor("fieldErrorField")->setSymbol("XYZ"), ValueError);
    EXPECT_EQ(nop.data(), 0x001Fu);
    nop.setData(0x000B);
    // Low nibble 0xB has no symbol: text says Undefined and cipher() throws.
    EXPECT_EQ(nop.fieldByAccessor("fieldErrorField")->text(), "Undefined");
    EXPECT_THROW(nop.fieldByAccessor("fieldErrorField")->cipher(), KeyError);

    try {
        Register(0x30).fieldByAccessor("fieldPending");
        FAIL();
    } catch (const KeyError& e) {
        // The error carries the field's name, not the accessor.
        EXPECT_STREQ(e.what(), "PENDING");
    }
    EXPECT_THROW(Register(0x5A).fieldByAccessor("fieldDe"), KeyError);
    EXPECT_NO_THROW(Register(0x59).fieldByAccessor("fieldDe"));
}

TEST(Register, CatalogueFieldCases) {
    Register iocap(0x0D);
    iocap.fieldByAccessor("fieldCurrentBaudRate")->setSymbol("115200");
    EXPECT_EQ(iocap.data(), 0x0040u);
    EXPECT_EQ(*iocap.fieldByAccessor("fieldCurrentBaudRate")->cipher(), "115200");
    iocap.setData(0x0050);
    EXPECT_EQ(iocap.fieldByAccessor("fieldCurrentBaudRate")->text(), "Undefined");

    // The same field name has its own symbols per register: at 0x09 value 1 has text, at 0x0E it
    // has none.
    EXPECT_EQ(Register(0x09, 0x4000).fieldByAccessor("fieldRai")->text(), "Address auto post increment by INCR");
    Register eac(0x0E, 0x4000);
    auto eacRai = eac.fieldByAccessor("fieldRai");
    EXPECT_EQ(eacRai->value(), 1u);
    EXPECT_EQ(eacRai->text(), "");

    Register dl(0x14);
    dl.fieldByAccessor("fieldType")->setSymbol("Service Interrupting A");
    EXPECT_EQ(dl.data(), 0x3000u);
    EXPECT_EQ(dl.header(), (std::vector<std::string>{"TYPE", "RUNV", "INIT_RUN", "INIT_CHECK", "INIT_READ",
                                                     "DONE", "ABRT", "INIT_WRITE"}));
    Register fatal(0x29, 0x00D0);
    // Data 0x00D0 sets bits 4, 6 and 7, yet every field of this register reads 0, so those bits
    // lie outside its fields.
    for (const auto& name : fatal.header()) EXPECT_EQ(fatal.field(name).value(), 0u) << name;
    Register mcb(0x33, 0x0040);
    EXPECT_EQ(mcb.fieldByAccessor("fieldFirmomode")->text(), "True");
}

TEST(Register, DeepCopyKeepsEverythingAndSharesNothing) {
    Register src(0x00, 0x0010);
    auto copy = src.deepCopy();
    EXPECT_EQ(copy->name(), "NOP");
    EXPECT_EQ(copy->header(), src.header());
    EXPECT_EQ(copy->text(), src.text());
    copy->setData(0x0102);
    // 0x0102 puts 0x01 into PENDING (bits 15-8) of the copy only; the source keeps 0x0010.
    EXPECT_EQ(copy->fieldByAccessor("fieldPending")->value(), 1u);
    EXPECT_EQ(src.data(), 0x0010u);
}
