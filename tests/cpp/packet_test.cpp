/*
 * Checks the 32-bit frames exchanged with the module, a module-bound request and a host-bound
 * reply, each read and written as four bytes, a number, named fields and text. The frames and the
 * free encode and decode functions share one layout: checksum in the top nibble, then last
 * response or CE at bit 27, response at bit 26, mode at bit 24 or status at bits 25-24, register
 * at 23-16 and data at 15-0. The computed checksum never covers the stored checksum nibble.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "link/packet.h"

using namespace valdane;

TEST(Packet, FreshFrames) {
    ModuleBoundPacket m;
    EXPECT_EQ(m.value(), 0u);
    EXPECT_EQ(m.mode(), "READ");
    EXPECT_EQ(m.lastResponse(), "FALSE");
    EXPECT_EQ(m.buffer(), std::string(4, '\0'));
    EXPECT_EQ(m.text(), "MODULE_BOUND_PACKET 0x00000000");
    EXPECT_EQ(m.computedChecksum(), 0u);
    HostBoundPacket h;
    // A fresh host-bound frame has only bit 26 set, so status (bits 25-24) still reads OK and CE
    // (bit 27) still reads FALSE.
    EXPECT_EQ(h.value(), 0x04000000u);
    EXPECT_EQ(h.status()->text(), "OK");
    EXPECT_EQ(h.communicationError()->text(), "FALSE");
    // The shorter name is padded by two extra spaces, so both hex values start at column 20.
    EXPECT_EQ(h.text(), "HOST_BOUND_PACKET   0x04000000");
}

TEST(Packet, WorkedExampleChecksumAndDisplay) {
    ModuleBoundPacket m;
    m.setMode("WRITE");
    m.setRegisterNumber(0x30);
    m.setData(5);
    // Reading the checksum before storing it, and again after storing a wrong one, shows the
    // result ignores the checksum nibble: 7 both times.
    unsigned before = m.computedChecksum();
    m.setChecksum(before);
    EXPECT_EQ(before, 7u);
    EXPECT_EQ(m.computedChecksum(), 7u);
    EXPECT_EQ(m.buffer(), std::string("\x71\x30\x00\x05", 4));
    EXPECT_EQ(m.text(), "MODULE_BOUND_PACKET 0x71300005");
    // Each row puts a field's bits under its own columns, then its name, hex value and symbol.
    // MODE sits alone at bit 24.
    EXPECT_EQ(m.display(),
              "01110001001100000000000000000101 MODULE_BOUND_PACKET 0x71300005      \n"
              "0111                             CHECKSUM                   0x7      \n"
              "    0                            LAST_RESPONSE              0x0 FALSE\n"
              "       1                         MODE                       0x1 WRITE\n"
              "        00110000                 REGISTER                  0x30      \n"
              "                0000000000000101 DATA                       0x5      ");
    m.setChecksum(3);
    EXPECT_EQ(m.computedChecksum(), 7u);
}

TEST(Packet, FillingFromBytes) {
    HostBoundPacket h;
    // Top nibble 6 is the checksum. Low nibble 0 of byte 0 gives OK, no CE and bit 26 clear.
    h.setBuffer(std::string("\x60\x30\x00\x05", 4));
    EXPECT_EQ(h.status()->text(), "OK");
    EXPECT_EQ(h.communicationError()->text(), "FALSE");
    EXPECT_EQ(h.checksum(), 6u);
    EXPECT_EQ(h.computedChecksum(), 6u);
    EXPECT_EQ(h.registerNumber(), 0x30u);
    EXPECT_EQ(h.data(), 5u);
    EXPECT_EQ(h.value() & 0x04000000u, 0u);

    struct Case { const char* bytes; const char* ce; const char* status; };
    // Only byte 0's low nibble decides these: 0x08 sets CE, and the low two bits pick the status.
    // Every frame must read back byte for byte.
    const Case cases[] = {{"\x08\x00\x00\x00", "TRUE", "OK"}, {"\x02\x00\x00\x00", "FALSE", "AEA"},
                          {"\x01\xC8\xC8\xC8", "FALSE", "XE"}, {"\x03\x00\x00\x00", "FALSE", "CP"}};
    for (const auto& c : cases) {
        HostBoundPacket p;
        p.setBuffer(std::string(c.bytes, 4));
        EXPECT_EQ(p.communicationError()->text(), c.ce);
        EXPECT_EQ(p.status()->text(), c.status);
        EXPECT_EQ(p.buffer(), std::string(c.bytes, 4));
    }

    ModuleBoundPacket m;
    m.setBuffer(std::string(4, '\xFF'));
    EXPECT_EQ(m.checksum(), 15u);
    EXPECT_EQ(m.lastResponse(), "TRUE");
    EXPECT_EQ(m.mode(), "WRITE");
    EXPECT_EQ(m.registerNumber(), 255u);
    EXPECT_EQ(m.dataHigh(), 255u);
    EXPECT_EQ(m.dataLow(), 255u);
    EXPECT_EQ(m.buffer(), std::string(4, '\xFF'));

    // A wrong length throws before anything is written, so the all-ones buffer survives.
    EXPECT_THROW(m.setBuffer("abc"), ValueError);
    EXPECT_THROW(m.setBuffer("abcde"), ValueError);
    EXPECT_EQ(m.buffer(), std::string(4, '\xFF'));
    // Two codes yield 0x1234, so the earlier 0xFF bytes are gone.
    m.setBufferFromCodes({0x12, 0x34});
    EXPECT_EQ(m.value(), 0x1234u);
    EXPECT_THROW(m.setBufferFromCodes({1, 0, 0, 0, 0}), ValueError);
}

TEST(Packet, FieldWritesAndErrors) {
    ModuleBoundPacket m;
    // Numeric mode 1 lands in bit 24, byte 0 becomes 0x01.
    m.setMode(1);
    EXPECT_EQ(static_cast<unsigned char>(m.buffer()[0]), 0x01);
    EXPECT_THROW(m.setRegisterNumber(256), ValueError);
    EXPECT_EQ(m.registerNumber(), 0u);
    try {
        // Symbols are case-sensitive: "write" is rejected, and the message names it.
        m.setMode("write");
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "write is an unknown symbol.");
    }
    m.setDataHigh(0x12);
    m.setDataLow(0x34);
    EXPECT_EQ(m.data(), 0x1234u);
}

// The codec that the transaction, the frames and the virtual module share, on known frames.
TEST(FrameCodec, RequestsAndRepliesOnTheLine) {
    // Encoding fills in the checksum, matching the packet from the worked example.
    EXPECT_EQ(encodeRequest(0x30, 5, true), Bytes("\x71\x30\x00\x05", 4));
    EXPECT_EQ(encodeRequest(0x00, 0, false), Bytes(4, '\0'));
    const RequestFrame req = decodeRequest(Bytes("\x79\x10\xAB\xCD", 4));
    EXPECT_TRUE(req.write && req.last_response);
    EXPECT_EQ(std::make_tuple(req.address, req.data, req.checksum), std::make_tuple(0x10u, 0xABCDu, 7u));

    EXPECT_EQ(encodeReply(false, ReplyStatus::OK, 0x30, 5), Bytes("\x60\x30\x00\x05", 4));
    const ReplyFrame ok = decodeReply(Bytes("\x60\x30\x00\x05", 4));
    EXPECT_TRUE(ok.checksumMatches());
    EXPECT_FALSE(ok.communication_error || ok.response);
    EXPECT_EQ(std::make_tuple(ok.status, ok.address, ok.data), std::make_tuple(ReplyStatus::OK, 0x30u, 5u));
    // Nibble F sets CE, response and status 3. The stored checksum 2 differs from the computed 9,
    // so the reply fails its check.
    const ReplyFrame bad = decodeReply(Bytes("\x2F\x30\x00\x05", 4));  // CE, RESPONSE, CP, wrong checksum
    EXPECT_TRUE(bad.communication_error && bad.response);
    EXPECT_EQ(std::string(statusSymbol(bad.status)), "CP");
    EXPECT_EQ(std::make_pair(bad.checksum, bad.computed_checksum), std::make_pair(2u, 9u));
    // Only the top nibble is replaced, F becoming the computed 3.
    EXPECT_EQ(withChecksum(Bytes("\xF2\x01\x00\x00", 4)), Bytes("\x32\x01\x00\x00", 4));
}
