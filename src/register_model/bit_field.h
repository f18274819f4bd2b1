#pragma once
// A named run of bits inside a word, with an optional symbol table and named children whose
// values live inside its own value. Trees are held by shared_ptr; a child knows its parent
// through a weak_ptr, so a field that outlives its parent simply falls back to its own word.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"

namespace valdane {

using Cipher = std::vector<std::pair<std::uint64_t, std::string>>;  // ordered: value -> text
// Symbol tables never change once made, so fields share them.
using CipherPtr = std::shared_ptr<const Cipher>;

class BitField;
using BitFieldPtr = std::shared_ptr<BitField>;

// Text with "0x" and lower-case hex digits, no leading zeros ("0x0" for zero).
std::string hexText(std::uint64_t value);

// Bits of value from (width-1) down to 0, grouped by cluster_length with "." between groups.
std::string binaryString(std::uint64_t value, unsigned width, std::optional<unsigned> cluster_length = {});

class BitField : public std::enable_shared_from_this<BitField> {
public:
    static constexpr unsigned kMaxLength = 64;
    // How many levels a field tree may have, root included. Trees are walked by recursion
    // (reading a value, copying, freeing), so their depth must stay far below the stack's.
    static constexpr unsigned kMaxDepth = 256;

    static BitFieldPtr create(std::string name, unsigned length, unsigned position = 0, CipherPtr cipher = {});
    static BitFieldPtr create(std::string name, unsigned length, unsigned position, std::optional<Cipher> cipher);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    unsigned length() const { return length_; }
    void setLength(unsigned length);
    unsigned position() const { return position_; }
    void setPosition(unsigned position);

    std::uint64_t maxValue() const;
    std::uint64_t value() const;
    // Writes a number; throws ValueError(kExceedsLength) when it does not fit.
    void setValue(std::uint64_t value);
    // Writes the value whose symbol equals text exactly; throws ValueError "<text> is an unknown symbol.".
    void setSymbol(std::string_view text);

    void addChild(const BitFieldPtr& child);
    const std::vector<std::pair<std::string, BitFieldPtr>>& children() const { return children_; }
    BitFieldPtr child(std::string_view name) const;      // null when absent
    BitFieldPtr childOrThrow(std::string_view name) const;  // KeyError naming it
    BitFieldPtr parent() const { return parent_.lock(); }

    const CipherPtr& ciphers() const { return cipher_; }
    // Symbol of the current value; nullopt without table; KeyError when the table lacks the value.
    std::optional<std::string> cipher() const;

    std::string toBinaryString() const { return binaryString(value(), length_); }
    Bytes toBytes() const;                 // ceil(length/8) bytes, most significant first
    void fromBytes(std::string_view bytes);  // each char one 8-bit group, first most significant

    std::string text() const;     // text form
    std::string display() const;  // field table: this field and its direct children

    BitFieldPtr deepCopy() const;

    struct Key {};  // construction goes through create()
    BitField(Key, std::string name, unsigned length, unsigned position, CipherPtr cipher);

private:
    std::uint64_t word() const;
    void setWord(std::uint64_t word);
    bool isAncestorOrSelf(const BitField* other) const;
    unsigned levelsAbove() const;  // 0 for a root
    unsigned height() const;       // 1 for a field without children

    std::string name_;
    unsigned length_;
    unsigned position_;
    std::weak_ptr<BitField> parent_;
    std::vector<std::pair<std::string, BitFieldPtr>> children_;
    std::uint64_t own_word_ = 0;
    CipherPtr cipher_;
};

}  // namespace valdane
